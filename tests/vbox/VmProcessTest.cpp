// SPDX-License-Identifier: GPL-3.0-or-later

// A machine the simulator starts runs as a process of its own, as in
// VirtualBox: it outlives the command that started it, ends when the machine
// is powered off or saved, and a machine whose process is killed is aborted.
#include "VBoxTestRoot.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

#include <csignal>

namespace {

class VmProcess : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(box.isValid()); }

    QString state(const QString& vm) const {
        const QString info = box.sim({"showvminfo", vm, "--machinereadable"}).out;
        for (const QString& line : info.split('\n'))
            if (line.startsWith("VMState="))
                return line.mid(9).chopped(1);
        return {};
    }

    // The pid the registry records for the machine's process.
    qint64 processOf(const QString& uuid) const {
        const QJsonArray machines =
            QJsonDocument::fromJson(readFile(box.root() + "/state/machines.json").toUtf8())
                .object()["machines"]
                .toArray();
        for (const QJsonValue& machine : machines)
            if (machine["uuid"].toString() == uuid)
                return machine["vmProcess"].toInteger();
        return 0;
    }

    static bool alive(qint64 pid) {
        return QFile::exists(QStringLiteral("/proc/%1/cmdline").arg(pid)) &&
               !readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).isEmpty();
    }

    // Waits (at most 30 s, however loaded the machine) until `done` holds.
    static bool waitFor(const std::function<bool()>& done) {
        QDeadlineTimer deadline(30000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    VBoxTestRoot box;
};

} // namespace

TEST_F(VmProcess, AStartedMachineIsAProcessThatEndsWithAPowerOffOrASave) {
    const QString uuid = box.createVM("Web");
    const ProcessRun start = box.sim({"startvm", "Web", "--type", "headless"});
    ASSERT_EQ(start.exitCode, 0) << start.err.toStdString();
    const qint64 pid = processOf(uuid);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(alive(pid));
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    QByteArray expected;
    for (const QByteArray& word : {QByteArray("VBoxHeadless"), QByteArray("--comment"),
                                   QByteArray("Web"), QByteArray("--startvm"), uuid.toUtf8()})
        expected += word + '\0';
    EXPECT_EQ(cmdline.readAll(), expected);
    EXPECT_EQ(state("Web"), "running");

    for (const char* action : {"savestate", "poweroff"}) {
        if (QString(action) == "poweroff") {
            ASSERT_EQ(box.sim({"startvm", uuid}).exitCode, 0);
        }
        const qint64 running = processOf(uuid);
        ASSERT_EQ(box.sim({"controlvm", "Web", action}).exitCode, 0) << action;
        EXPECT_TRUE(waitFor([&] { return !alive(running); })) << action;
        EXPECT_EQ(state("Web"), QString(action) == "poweroff" ? "poweroff" : "saved") << action;
        EXPECT_EQ(processOf(uuid), 0) << action;
    }
}

// SIGTERM as systemd stops a control group, SIGKILL as it ends one that would
// not stop: either way VirtualBox finds the machine aborted.
TEST_F(VmProcess, AMachineWhoseProcessIsKilledIsAborted) {
    for (const int signal : {SIGTERM, SIGKILL}) {
        const QString uuid = box.createVM(QStringLiteral("vm%1").arg(signal));
        ASSERT_EQ(box.sim({"startvm", uuid}).exitCode, 0);
        const qint64 pid = processOf(uuid);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid_t(pid), signal), 0);
        EXPECT_TRUE(waitFor([&] { return state(uuid) == "aborted"; })) << signal;
        EXPECT_EQ(box.sim({"list", "runningvms"}).out, "") << signal;
        // It starts again like any aborted machine.
        ASSERT_EQ(box.sim({"startvm", uuid}).exitCode, 0) << signal;
        EXPECT_EQ(state(uuid), "running");
        ASSERT_EQ(box.sim({"controlvm", uuid, "poweroff"}).exitCode, 0);
    }
}

TEST_F(VmProcess, VBoxAutostartStartsProcessesAndTheyLeaveWithTheirRegistry) {
    const QString uuid = box.createVM("Boot");
    ASSERT_EQ(box.sim({"modifyvm", "Boot", "--autostart-enabled", "on"}).exitCode, 0);
    const QString config = box.root() + "/autostart.cfg";
    ASSERT_TRUE(writeFile(config, "default_policy = allow\n"));
    {
        const ScopedEnv tool("VBOXSIM_TOOL", QStringLiteral("VBoxAutostart"));
        const ProcessRun started = box.sim({"--start", "--config", config});
        ASSERT_EQ(started.exitCode, 0) << started.err.toStdString();
    }
    const qint64 pid = processOf(uuid);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(alive(pid));
    EXPECT_EQ(state("Boot"), "running");
    // A test's folder removed: nothing of it runs on.
    ASSERT_TRUE(QDir(box.root() + "/state").removeRecursively());
    EXPECT_TRUE(waitFor([&] { return !alive(pid); }));
}
