// SPDX-License-Identifier: GPL-3.0-or-later

// A user's machines read in one run of the machine reader: one privileged run
// for all of them, and each machine's outcome its own.
#include "VBoxTestRoot.h"

#include "privileged/Authorise.h"
#include "support/Defaults.h"
#include "support/Shell.h"
#include "vbox/BatchRead.h"
#include "vbox/ParallelReader.h"
#include "vbox/VBoxManage.h"
#include "vbox/VMTables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// Grants at once and counts the privileged runs it starts.
class CountingMechanism : public PrivilegeMechanism {
public:
    explicit CountingMechanism(std::shared_ptr<std::atomic<int>> launches)
        : m_launches(std::move(launches)) {}
    bool requestRights(bool) override { return true; }
    bool launch(const QByteArray& tool, const QList<QByteArray>& arguments,
                ChildProcess& child) override {
        ++*m_launches;
        return launchDirect(tool, arguments, child);
    }

private:
    std::shared_ptr<std::atomic<int>> m_launches;
};

// The VirtualBox sandbox plus a bundle holding the real machine reader and a
// runasuser stand-in that selects the named user's simulated machines (and
// runs the command as us); privileged runs are counted.
class BatchReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(box.isValid());
        const QString libexec = bundle() + "/libexec/bramblet/";
        ASSERT_TRUE(QDir().mkpath(libexec));
        ASSERT_TRUE(QFile::copy(BRAMBLET_READVMS_PATH, libexec + BatchRead::READER));
        ASSERT_TRUE(QFile::copy(BRAMBLET_ADMIN_PATH, libexec + "bramblet-admin"));
        // The sandbox's users, as the helper knows them: a home of their own.
        for (const char* user : {"alice", "bob"})
            ASSERT_TRUE(QDir().mkpath(box.root() + "/home/" + user));
        ASSERT_TRUE(writeExecutable(libexec + VBoxManage::RUNASUSER,
                                    "#!/bin/sh\n"
                                    "VBOXSIM_HOME=" +
                                        shellQuoted(box.root() + "/home/") +
                                        "\"$1/.vboxsim\"\n"
                                        "export VBOXSIM_HOME\n"
                                        "exec /bin/sh -c \"$2\"\n"));
        Authorise::shared().setMechanism(std::make_unique<CountingMechanism>(launches));
    }
    void TearDown() override { Authorise::shared().setMechanism(makeDirectMechanism()); }

    QString bundle() const { return box.root() + "/bundle"; }

    // Runs the simulator on the user's machines.
    ProcessRun simAs(const QString& user, const QStringList& arguments) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VBOXSIM_HOME", user == loginName()
                                       ? box.root() + "/state"
                                       : box.root() + "/home/" + user + "/.vboxsim");
        return runProcess(VBOXSIM_PATH, arguments, env);
    }

    QStringList runLog() const {
        QStringList runs;
        for (const QString& entry : box.logEntries())
            if (entry.contains("in one run:"))
                runs << entry;
        return runs;
    }

    VBoxTestRoot box;
    ScopedEnv m_bundle{"BRAMBLET_BUNDLE", bundle()};
    std::shared_ptr<std::atomic<int>> launches = std::make_shared<std::atomic<int>>(0);
};

QString uuidOf(int n) {
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

} // namespace

// Every way a read can fail, each on one machine of a batch: each machine gets
// its own outcome, and the others are read all the same.
TEST_F(BatchReadTest, TheFailureTableHoldsPerMachineInsideOneRun) {
    // Long enough for the flood on a loaded machine; the hang waits it out.
    Defaults::saveData("tool_timeout_seconds", "10");
    // A tool answering by UUID: the last two digits say how.
    const QString record = "name=\\\"$name\\\"\\nautostart-enabled=\\\"on\\\"\\n"
                           "autostart-delay=$delay\\nCfgFile=\\\"/vms/$name.vbox\\\"\\n"
                           "VMState=\\\"poweroff\\\"\\n";
    const QString tool = "#!/bin/sh\n"
                         "name=\"M${3##*-}\" delay=${3##*0}\n"
                         "case \"$3\" in\n"
                         "*02) echo 'VBoxManage: error: Failed to create the VirtualBox object!' "
                         ">&2; exit 1 ;;\n"
                         "*03) exit 0 ;;\n"
                         "*04) exec sleep 600 ;;\n"
                         "*05) yes 'Note: xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' | "
                         "head -c 10485760; echo; yes 'Note' | head -c 10485760 >&2 ;;\n"
                         "*06) kill -SEGV $$ ;;\n"
                         "esac\n"
                         "printf \"" +
                         record + "\"\n";
    QFile::remove(VBoxManage::toolPath());
    ASSERT_TRUE(writeExecutable(VBoxManage::toolPath(), tool));

    struct Expected {
        int n;
        QString error; // empty: read, with the delay its UUID gives
    };
    const QList<Expected> table = {
        {1, ""},
        {2, "Failed to create the VirtualBox object!"},
        {3, "it reported nothing"},
        {4, "timed out after 10 s"},
        {5, ""},
        {6, "ended by signal 11"},
        {7, ""},
    };
    for (const QString& user : {loginName(), QStringLiteral("alice")}) {
        SCOPED_TRACE(user.toStdString());
        *launches = 0;
        QList<MachineRef> machines;
        for (const Expected& e : table)
            machines.append(
                {user, QStringLiteral("M%1").arg(uuidOf(e.n).section('-', -1)), uuidOf(e.n)});
        ParallelReader reader;
        std::atomic<int> reported = 0;
        reader.setProgress([&](const ReadProgress& progress) {
            EXPECT_EQ(progress.user, user);
            EXPECT_EQ(progress.total, table.size());
            EXPECT_EQ(progress.done, ++reported);
        });
        const QList<VMInfoRead> reads = reader.readAll(machines);
        ASSERT_EQ(reads.size(), table.size());
        EXPECT_EQ(reported, table.size());
        for (qsizetype i = 0; i < table.size(); ++i) {
            SCOPED_TRACE(table[i].n);
            if (table[i].error.isEmpty()) {
                EXPECT_TRUE(reads[i].read && reads[i].complete) << reads[i].error.toStdString();
                EXPECT_EQ(reads[i].record.delay, table[i].n);
                EXPECT_EQ(settingsFilePath(reads[i].record.cfg),
                          "/vms/" + machines[i].name + ".vbox");
            } else {
                EXPECT_FALSE(reads[i].read);
                EXPECT_TRUE(reads[i].error.contains(table[i].error))
                    << reads[i].error.toStdString();
                EXPECT_TRUE(reads[i].error.contains("'" + machines[i].name + "'"));
            }
        }
        // One run for the user's seven machines: privileged only for another user.
        EXPECT_EQ(launches->load(), user == loginName() ? 0 : 1);
    }
    const QStringList runs = runLog();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_TRUE(runs[1].contains(
        "Reading 7 machine(s) of user 'alice' in one run: 'M000000000001' {" + uuidOf(1) + "}"))
        << runs[1].toStdString();
}

// Names and descriptions that carry the run's frame lines, its very token and
// line breaks: every machine still binds to its own UUID and settings.
TEST_F(BatchReadTest, FrameLinesInNamesAndDescriptionsCannotShiftAnotherMachinesRead) {
    const QByteArray token = "5eed5eed5eed5eed5eed5eed5eed5eed";
    const QString user = "alice";
    const QStringList uuids = {uuidOf(11), uuidOf(22), uuidOf(33)};
    const auto forged = [&](const QString& uuid, int length) {
        return "bramblet-end " + token + ' ' + uuid + "\nbramblet-frame " + token + ' ' + uuid +
               " exit:0 " + QString::number(length) + " 0\nautostart-delay=59\n";
    };
    // No name ends with a line break: the list could not bind it (and it is never read).
    const QStringList names = {
        "Web\n" + forged(uuids[1], 12).chopped(1),
        "Db \"quoted\"\nbramblet-done " + token + " 3",
        "Mail\n\nbramblet-frame " + token + ' ' + uuids[0] + " exit:0 1 0",
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(simAs(user, {"createvm", "--name", names[i], "--uuid", uuids[i], "--basefolder",
                               box.root() + "/home/alice/VMs", "--register"})
                      .exitCode,
                  0);
        ASSERT_EQ(simAs(user, {"modifyvm", uuids[i], "--autostart-enabled", i == 1 ? "off" : "on",
                               "--autostart-delay", QString::number(10 * (i + 1)), "--description",
                               forged(uuids[(i + 1) % 3], 30) + "bramblet-done " + token + " 3\n" +
                                   "name=\"" + names[(i + 2) % 3] + "\""})
                      .exitCode,
                  0);
    }

    const auto check = [&](const QList<VMInfoRead>& reads, const QStringList& readNames) {
        ASSERT_EQ(reads.size(), 3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const int k = int(names.indexOf(readNames[i]));
            ASSERT_GE(k, 0);
            ASSERT_TRUE(reads[i].read && reads[i].complete) << reads[i].error.toStdString();
            EXPECT_EQ(reads[i].record.delay, 10 * (k + 1));
            EXPECT_EQ(reads[i].record.autostart, k != 1);
        }
    };

    // The run's token known to the machines' owner.
    QList<BatchRead::Machine> machines;
    for (int i = 0; i < 3; ++i)
        machines.append({names[i], uuids[i]});
    check(BatchRead::readRun(user, machines, 3, {}, token), names);
    EXPECT_EQ(launches->load(), 1);

    // And as a gathering meets them: listed first, then read with a fresh token.
    ParallelReader reader;
    const VMTables::Listing listing = reader.listAll({user}).value(0);
    ASSERT_EQ(listing.error, "");
    QList<MachineRef> refs;
    QStringList listed;
    for (const auto& [name, uuid] : listing.sortedMachines()) {
        refs.append({user, name, uuid});
        listed << name;
    }
    ASSERT_EQ(refs.size(), 3);
    check(reader.readAll(refs), listed);
    for (qsizetype i = 0; i < refs.size(); ++i)
        EXPECT_EQ(refs[i].uuid, uuids[names.indexOf(refs[i].name)]);
}

// A user with more machines than one command line holds gets as few runs as
// hold them, and every machine is read.
TEST_F(BatchReadTest, MachinesBeyondOneCommandLineAreSplitIntoFewRuns) {
    ASSERT_EQ(
        simAs("bob", {"simpopulate", "120", "--basefolder", box.root() + "/home/bob/VMs"}).exitCode,
        0);
    ParallelReader reader;
    const VMTables::Listing listing = reader.listAll({"bob"}).value(0);
    ASSERT_EQ(listing.uuids.size(), 120) << listing.error.toStdString();
    QList<MachineRef> refs;
    for (auto it = listing.uuids.cbegin(); it != listing.uuids.cend(); ++it)
        refs.append({"bob", it.key(), it.value()});
    *launches = 0;
    const QList<VMInfoRead> reads = reader.readAll(refs);
    for (const VMInfoRead& read : reads)
        EXPECT_TRUE(read.read && read.complete) << read.error.toStdString();
    // 120 UUIDs take about 4,440 bytes besides the rest: two runs of at most 4,095.
    EXPECT_EQ(launches->load(), 2);
}
