// SPDX-License-Identifier: GPL-3.0-or-later

// The machine operations over the simulated VirtualBox, as the current user.
#include "VBoxTestRoot.h"

#include "support/Volumes.h"
#include "vbox/VBoxManage.h"
#include "vbox/VMTables.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

class OverSimulator : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(box.isValid()); }

    QString machineReadable(const QString& machine) const {
        return box.sim({"showvminfo", machine, "--machinereadable"}).out;
    }
    QString humanReadable(const QString& machine) const {
        return box.sim({"showvminfo", machine}).out;
    }

    VBoxTestRoot box;
    VMTables tables;
    const QString user = loginName();
};

} // namespace

TEST_F(OverSimulator, ListReadWriteAndReadBack) {
    const QString alpha = box.createVM("alpha");
    const QString beta = box.createVM("Beta");
    box.createVM("zed");
    ASSERT_FALSE(alpha.isEmpty());

    EXPECT_EQ(tables.loadVMList(user), (QStringList{"alpha", "Beta", "zed"}));
    EXPECT_EQ(tables.vm_uuids.value("alpha"), alpha);
    EXPECT_EQ(tables.vm_uuids.value("Beta"), beta);

    auto record = tables.readVMInfo(user, "alpha", true);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->autostart);
    EXPECT_EQ(record->delay, 0);
    EXPECT_EQ(record->cfg, '"' + box.vmFolder() + "/alpha/alpha.vbox\"");
    EXPECT_EQ(record->state, "poweroff");

    const QString betaBefore = machineReadable("Beta");
    tables.writeVMAutostart(user, "alpha", true, 30);
    record = tables.readVMInfo(user, "alpha", true);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->autostart);
    EXPECT_EQ(record->delay, 30);
    EXPECT_TRUE(humanReadable("alpha").contains("Autostop Type:               AcpiShutdown"));
    EXPECT_TRUE(machineReadable("alpha").contains("\ndefaultfrontend=\"headless\"\n"));
    EXPECT_EQ(machineReadable("Beta"), betaBefore) << "only the machine written changes";
    EXPECT_EQ(box.logEntries().size(), 1) << "one modifyvm run";

    tables.writeVMAutostart(user, "alpha", false, 0);
    record = tables.readVMInfo(user, "alpha", true);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->autostart);
    EXPECT_EQ(record->delay, 0);
    EXPECT_TRUE(humanReadable("alpha").contains("Autostop Type:               Disabled"));
    EXPECT_TRUE(machineReadable("alpha").contains("\ndefaultfrontend=\"\"\n"));
    EXPECT_EQ(box.logEntries().size(), 2);
}

TEST_F(OverSimulator, UnusualNamesAreOneMachine) {
    const QString name = QString::fromUtf8("my $HOME `id` it's \\ \u00dcn\u00efc\u00f8d\u00e9 vm");
    const QString uuid = box.createVM(name);
    ASSERT_FALSE(uuid.isEmpty());
    box.createVM("plain");
    const QString plainBefore = machineReadable("plain");

    EXPECT_EQ(tables.loadVMList(user), (QStringList{name, "plain"}));
    EXPECT_EQ(tables.vm_uuids.value(name), uuid);
    auto record = tables.readVMInfo(user, name, true);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, "poweroff");
    EXPECT_TRUE(QFile::exists(record->cfg.mid(1, record->cfg.size() - 2)));

    tables.writeVMAutostart(user, name, true, 45);
    record = tables.readVMInfo(user, name, true);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->autostart);
    EXPECT_EQ(record->delay, 45);
    EXPECT_EQ(machineReadable("plain"), plainBefore);
}

// VirtualBox prints names raw, so a name may hold double quotes: it is still
// listed, read and written as that one machine, and a machine whose name is
// the text after the quote is left alone.
TEST_F(OverSimulator, ANameWithDoubleQuotesIsOneMachine) {
    const QString name = "say \"hi\" now";
    const QString uuid = box.createVM(name);
    box.createVM("hi");
    box.createVM("say ");
    const QString hiBefore = machineReadable("hi");
    const QString sayBefore = machineReadable("say ");
    ASSERT_TRUE(machineReadable(name).contains("name=\"say \\\"hi\\\" now\""))
        << "escaped as VirtualBox";

    EXPECT_EQ(tables.loadVMList(user), (QStringList{"hi", "say ", name}));
    EXPECT_EQ(tables.vm_uuids.value(name), uuid);
    ASSERT_TRUE(tables.readVMInfo(user, name, true));
    tables.writeVMAutostart(user, name, true, 30);
    const auto record = tables.readVMInfo(user, name, true);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->autostart);
    EXPECT_EQ(record->delay, 30);
    EXPECT_EQ(machineReadable("hi"), hiBefore);
    EXPECT_EQ(machineReadable("say "), sayBefore);
}

// Whatever the UUID table holds reaches the tool as exactly one argument:
// nothing in it is run by a shell.
TEST_F(OverSimulator, AGarbageUUIDIsOneLiteralArgument) {
    const QString marker = box.root() + "/ran";
    const QString line = "\"x\"$(touch " + marker + "1) `touch " + marker + "2` 'q' ; {u}\n";
    box.useStub({{"list", line}, {"showvminfo", "name=\"x\"\n"}, {"modifyvm", ""}});
    tables.loadVMList(user);
    EXPECT_TRUE(tables.vm_uuids.isEmpty()) << "a damaged line is bound to no machine";
    const QString garbage = "$(touch " + marker + "1) `touch " + marker + "2` 'q' ; {u";
    tables.vm_uuids.insert("x", garbage);

    tables.readVMInfo(user, "x", true);
    tables.writeVMAutostart(user, "x", false, 0); // confirms the name, then writes
    const auto calls = box.stubCalls();
    ASSERT_EQ(calls.size(), 4);
    EXPECT_EQ(calls.at(1), (QStringList{"showvminfo", "--machinereadable", garbage}));
    EXPECT_EQ(calls.at(2), (QStringList{"showvminfo", "--machinereadable", garbage}));
    EXPECT_EQ(calls.at(3).value(1), garbage);
    EXPECT_FALSE(QFile::exists(marker + "1"));
    EXPECT_FALSE(QFile::exists(marker + "2"));
}

// One modifyvm run holds every setting: VirtualBox takes all of them or none.
TEST_F(OverSimulator, WriterSavesEverySettingInOneRun) {
    struct Case {
        bool autostart;
        qint64 delay;
        QString stopType; // the administrator's choice, empty for none
        QStringList options;
    };
    // The stub reports a machine that does not start at boot, front end default.
    const QList<Case> cases = {
        {true,
         30,
         "",
         {"on", "--autostop-type", "acpishutdown", "--defaultfrontend", "headless",
          "--autostart-delay", "30"}},
        {false, 0, "", {"off", "--autostop-type", "disabled", "--autostart-delay", "0"}},
        {false, -5, "", {"off", "--autostop-type", "disabled", "--autostart-delay", "-5"}},
        // A chosen type replaces acpishutdown only.
        {true,
         30,
         "savestate",
         {"on", "--autostop-type", "savestate", "--defaultfrontend", "headless",
          "--autostart-delay", "30"}},
        {true,
         0,
         "disabled",
         {"on", "--autostop-type", "disabled", "--defaultfrontend", "headless", "--autostart-delay",
          "0"}},
        {false, 0, "poweroff", {"off", "--autostop-type", "disabled", "--autostart-delay", "0"}},
    };
    for (const Case& c : cases) {
        VBoxTestRoot stubBox;
        ASSERT_TRUE(stubBox.isValid());
        stubBox.useStub({{"modifyvm", "printed\n"}, {"showvminfo", "name=\"m\"\n"}});
        VMTables writer;
        writer.vm_uuids.insert("m", "0b9c6d2e-1f4a-4c3b-8d7e-6a5f4e3d2c1b");
        EXPECT_TRUE(writer.writeVMAutostart(user, "m", c.autostart, c.delay, nullptr, c.stopType));
        const auto calls = stubBox.stubCalls();
        ASSERT_EQ(calls.size(), 2);
        EXPECT_EQ(calls.at(0).value(0), "showvminfo") << "the name is confirmed first";
        EXPECT_EQ(calls.at(1), (QStringList{"modifyvm", "0b9c6d2e-1f4a-4c3b-8d7e-6a5f4e3d2c1b",
                                            "--autostart-enabled"} +
                                c.options));
        const QStringList entries = stubBox.logEntries();
        ASSERT_EQ(entries.size(), 1);
        EXPECT_TRUE(entries.first().endsWith(" printed\\n")) << entries.first().toStdString();
    }
}

// A front end the user chose stays; "headless" over a machine that starts at
// boot is Bramblet's and goes when it stops starting at boot.
TEST_F(OverSimulator, OnlyTheFrontEndBrambletSetIsUndone) {
    struct Case {
        const char* frontend; // as the machine has it, "" for VirtualBox's default
        bool wasOn;
        bool on;
        const char* after;
    };
    const QList<Case> cases = {
        {"", false, true, "headless"},        {"separate", false, true, "separate"},
        {"headless", true, false, ""},        {"separate", true, false, "separate"},
        {"gui", true, true, "gui"},           {"headless", false, false, "headless"},
        {"headless", true, true, "headless"},
    };
    box.createVM("m");
    tables.loadVMList(user);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.frontend) + (c.wasOn ? " on->" : " off->") +
                     (c.on ? "on" : "off"));
        ASSERT_EQ(box.sim({"modifyvm", "m", "--autostart-enabled", c.wasOn ? "on" : "off",
                           "--defaultfrontend", *c.frontend ? c.frontend : "default"})
                      .exitCode,
                  0);
        ASSERT_TRUE(tables.writeVMAutostart(user, "m", c.on, 0));
        EXPECT_TRUE(
            machineReadable("m").contains(QString("\ndefaultfrontend=\"%1\"\n").arg(c.after)));
    }
}

// Only VirtualBox's own words reach the command line as a stop type.
TEST_F(OverSimulator, AStopTypeThatIsNoneOfTheFourWritesNothing) {
    box.useStub({{"modifyvm", ""}, {"showvminfo", "name=\"m\"\n"}});
    tables.vm_uuids.insert("m", "0b9c6d2e-1f4a-4c3b-8d7e-6a5f4e3d2c1b");
    for (const QString& type :
         {QString("hibernate"), QString("SaveState"), QString("savestate; touch x")}) {
        QString error;
        EXPECT_FALSE(tables.writeVMAutostart(user, "m", true, 0, &error, type));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_TRUE(box.stubCalls().isEmpty());
}

// The simulator reports the stop type modifyvm set, and the reader takes it.
TEST_F(OverSimulator, AChosenStopTypeReadsBack) {
    box.createVM("alpha");
    tables.loadVMList(user);
    ASSERT_TRUE(tables.writeVMAutostart(user, "alpha", true, 10, nullptr, "savestate"));
    auto record = tables.readVMInfo(user, "alpha", true);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->stopType, "savestate");
    EXPECT_TRUE(
        machineReadable("alpha").contains("\nautostart-delay=10\nautostop-type=\"savestate\"\n"));

    ASSERT_TRUE(tables.writeVMAutostart(user, "alpha", false, 10));
    record = tables.readVMInfo(user, "alpha", true);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->stopType, "disabled");
}

TEST_F(OverSimulator, AnUnlistedMachineIsNotWritten) {
    box.useStub({{"modifyvm", ""}});
    tables.writeVMAutostart(user, "unknown", true, 10);
    EXPECT_TRUE(box.stubCalls().isEmpty());
    EXPECT_TRUE(box.logEntries().isEmpty());
}

TEST_F(OverSimulator, ARunningMachineRefusesTheWriteWhichIsLoggedAndTold) {
    box.createVM("busy");
    box.createVM("idle");
    ASSERT_EQ(box.sim({"startvm", "busy", "--type", "headless"}).exitCode, 0);
    tables.loadVMList(user);
    const QString before = machineReadable("busy");

    QString error;
    EXPECT_FALSE(tables.writeVMAutostart(user, "busy", true, 30, &error));
    EXPECT_EQ(box.logEntries().size(), 1);
    // Plain words first, then VirtualBox's own lines.
    const QStringList lines = error.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("VirtualBox refused the autostart settings of machine 'busy'"))
        << error.toStdString();
    EXPECT_TRUE(lines[1].startsWith("VBoxManage: error: The machine 'busy' is already locked"))
        << error.toStdString();
    EXPECT_EQ(machineReadable("busy"), before);
    const auto record = tables.readVMInfo(user, "busy", true);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, "running");
    EXPECT_FALSE(record->autostart);

    // The next write, of a stopped machine, goes through.
    tables.writeVMAutostart(user, "idle", true, 5);
    EXPECT_EQ(box.logEntries().size(), 2);
    EXPECT_TRUE(tables.readVMInfo(user, "idle", true)->autostart);
}

TEST_F(OverSimulator, GatheringKeepsTheSelectedUsersUUIDs) {
    box.createVM("on-one");
    box.createVM("off");
    box.createVM("on-two");
    box.createVM("gone");
    box.createVM("stale");
    for (const char* name : {"on-one", "on-two", "gone"})
        ASSERT_EQ(box.sim({"modifyvm", name, "--autostart-enabled", "on"}).exitCode, 0);
    // No volume holds a settings file that is not there.
    QFile::remove(box.vmFolder() + "/gone/gone.vbox");

    tables.loadVMList(user);
    // "stale" was read before it was switched on: what VirtualBox holds now counts.
    ASSERT_TRUE(tables.readVMInfo(user, "stale", false));
    ASSERT_EQ(box.sim({"modifyvm", "stale", "--autostart-enabled", "on"}).exitCode, 0);

    const QMap<QString, QString> selected{{"mine", "7c1e2d3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f"}};
    tables.vm_uuids = selected;
    const AutostartGathering gathered = tables.gatherAutostart({user, user});
    EXPECT_EQ(gathered.names,
              (QStringList{"on-one", "on-two", "stale", "on-one", "on-two", "stale"}));
    const auto volume = volumeForFile(box.vmFolder() + "/on-one/on-one.vbox");
    ASSERT_TRUE(volume);
    EXPECT_EQ(gathered.volumes, QSet<QString>{*volume});
    EXPECT_EQ(tables.vm_uuids, selected);
    EXPECT_TRUE(tables.m_user_vms.value(user).contains("on-two")) << "records stay stored";
    EXPECT_TRUE(tables.m_user_vms.value(user).value("stale").autostart) << "and are refreshed";
}

// Of two machines with one name, the one set to start is gathered by its own
// UUID, whichever of the two VirtualBox lists last.
TEST_F(OverSimulator, GatheringReadsEachOfTwoMachinesWithOneName) {
    const QString first = box.createVM("twin");
    ASSERT_EQ(
        box.sim({"createvm", "--name", "twin", "--basefolder", box.root() + "/other", "--register"})
            .exitCode,
        0);
    ASSERT_EQ(box.sim({"modifyvm", first, "--autostart-enabled", "on"}).exitCode, 0);
    const AutostartGathering gathered = tables.gatherAutostart({user});
    EXPECT_TRUE(gathered.complete()) << gathered.failures.join('\n').toStdString();
    EXPECT_EQ(gathered.names, QStringList{"twin"});
    const auto volume = volumeForFile(box.vmFolder() + "/twin/twin.vbox");
    ASSERT_TRUE(volume);
    EXPECT_EQ(gathered.volumes, QSet<QString>{*volume});
}

TEST_F(OverSimulator, GatheringNobodyFindsNothing) {
    const AutostartGathering gathered = tables.gatherAutostart({});
    EXPECT_TRUE(gathered.names.isEmpty());
    EXPECT_TRUE(gathered.volumes.isEmpty());
}

// VirtualBox escapes a double quote and a backslash inside the settings file
// path it prints; the path on disk has them plain, and so must the look-up of
// its volume, or such a machine silently drops out of an install. (Machine
// names are made safe for file names; a chosen base folder is not.)
TEST_F(OverSimulator, GatheringFindsMachinesWhosePathHoldsQuotesOrBackslashes) {
    const QString base = box.root() + "/the \"good\" \\ VMs";
    ASSERT_EQ(box.sim({"createvm", "--name", "odd", "--basefolder", base, "--register"}).exitCode,
              0);
    ASSERT_EQ(box.sim({"modifyvm", "odd", "--autostart-enabled", "on"}).exitCode, 0);
    const QString file = base + "/odd/odd.vbox";
    ASSERT_TRUE(QFile::exists(file));
    const auto volume = volumeForFile(file);
    ASSERT_TRUE(volume);

    const AutostartGathering gathered = tables.gatherAutostart({user});
    EXPECT_EQ(gathered.names, QStringList{"odd"});
    EXPECT_EQ(gathered.volumes, QSet<QString>{*volume});
}
