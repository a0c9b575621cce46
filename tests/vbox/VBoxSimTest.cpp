// SPDX-License-Identifier: GPL-3.0-or-later

// The simulated VBoxManage itself: the command lines and formats it shares
// with VirtualBox, and its own world-building commands.
#include "VBoxTestRoot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

class Simulator : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(box.isValid()); }
    VBoxTestRoot box;
};

} // namespace

// Plain `list vms` keeps creation order. Both `-s` and `--sorted` ignore case, which puts "ann"
// before "Beta" before "Zed". Each line reads `"name" {uuid}`.
TEST_F(Simulator, ListsInRegistrationOrderOrSortedByName) {
    const QString zed = box.createVM("Zed");
    const QString ann = box.createVM("ann");
    const QString beta = box.createVM("Beta");
    const QString registered =
        "\"Zed\" {" + zed + "}\n\"ann\" {" + ann + "}\n\"Beta\" {" + beta + "}\n";
    const QString sorted =
        "\"ann\" {" + ann + "}\n\"Beta\" {" + beta + "}\n\"Zed\" {" + zed + "}\n";
    EXPECT_EQ(box.sim({"list", "vms"}).out, registered);
    EXPECT_EQ(box.sim({"list", "-s", "vms"}).out, sorted);
    EXPECT_EQ(box.sim({"list", "--sorted", "vms"}).out, sorted);
    EXPECT_EQ(box.sim({"list", "vms"}).exitCode, 0);
}

TEST_F(Simulator, AddressesAMachineByNameUUIDOrBracedUUID) {
    const QString uuid = box.createVM("m");
    const QString expected = box.sim({"showvminfo", "m", "--machinereadable"}).out;
    ASSERT_TRUE(expected.startsWith("name=\"m\"\ngroups=\"/\"\n"));
    // A bare UUID, or an upper-cased UUID in braces, finds the same machine, and
    // `--machinereadable` may come before or after the machine.
    for (const QStringList& args :
         {QStringList{"showvminfo", "--machinereadable", uuid},
          QStringList{"showvminfo", "{" + uuid.toUpper() + "}", "--machinereadable"}})
        EXPECT_EQ(box.sim(args).out, expected) << args.join(' ').toStdString();
}

TEST_F(Simulator, UnknownMachinesGiveVirtualBoxsErrors) {
    const auto byName = box.sim({"showvminfo", "nope", "--machinereadable"});
    // An unknown name fails with exit code 1 and empty standard output. The error names the
    // FindMachine context as VirtualBox does.
    EXPECT_EQ(byName.exitCode, 1);
    EXPECT_TRUE(byName.out.isEmpty());
    EXPECT_TRUE(byName.err.startsWith(
        "VBoxManage: error: Could not find a registered machine named 'nope'\n"
        "VBoxManage: error: Details: code VBOX_E_OBJECT_NOT_FOUND (0x80bb0001), component "
        "VirtualBoxWrap, interface IVirtualBox, callee nsISupports\n"
        "VBoxManage: error: Context: \"FindMachine("));
    const auto byUuid =
        box.sim({"modifyvm", "12345678-9ABC-4DEF-8123-456789abcdef", "--autostart-enabled", "on"});
    EXPECT_EQ(byUuid.exitCode, 1);
    // The error repeats the given UUID lower-cased and in braces, whatever case it was passed in.
    EXPECT_TRUE(byUuid.err.startsWith("VBoxManage: error: Could not find a registered machine "
                                      "with UUID {12345678-9abc-4def-8123-456789abcdef}\n"));
}

TEST_F(Simulator, ModifyvmAcceptsWhatVirtualBoxAccepts) {
    box.createVM("m");
    // The stop type is accepted in any case and stored as "acpishutdown". The delay 4294967295 is
    // 2^32−1, the largest accepted, while 4294967296 is refused below. The `--option=value` form
    // is accepted too.
    EXPECT_EQ(
        box.sim({"modifyvm", "m", "--autostart-enabled", "on", "--autostop-type", "ACPIShutdown",
                 "--defaultfrontend", "headless", "--autostart-delay=4294967295"})
            .exitCode,
        0);
    QString info = box.sim({"showvminfo", "m", "--machinereadable"}).out;
    EXPECT_TRUE(info.contains("\nautostart-enabled=\"on\"\nautostart-delay=4294967295\n"
                              "autostop-type=\"acpishutdown\"\ndefaultfrontend=\"headless\"\n"))
        << info.toStdString();
    EXPECT_TRUE(
        box.sim({"showvminfo", "m"}).out.contains("Autostop Type:               AcpiShutdown"));

    // "default" clears the front end to an empty value and prints nothing on either stream.
    const auto silent = box.sim({"modifyvm", "m", "--defaultfrontend", "default"});
    EXPECT_EQ(silent.exitCode, 0);
    EXPECT_TRUE(silent.out.isEmpty() && silent.err.isEmpty());
    EXPECT_TRUE(
        box.sim({"showvminfo", "m", "--machinereadable"}).out.contains("\ndefaultfrontend=\"\"\n"));
}

TEST_F(Simulator, ModifyvmRefusesBadValuesAndKeepsEverything) {
    box.createVM("m");
    const QString before = box.sim({"showvminfo", "m", "--machinereadable"}).out;
    const QList<QStringList> refused = {
        {"--autostart-enabled", "maybe"}, {"--autostop-type", "hibernate"},
        {"--autostart-delay", "-1"},      {"--autostart-delay", "4294967296"},
        {"--autostart-delay", "ten"},     {"--no-such-option", "1"},
    };
    // A valid `--autostart-enabled on` comes before each bad option, and the listing must still
    // equal `before`, so one bad option rejects the whole call.
    for (const QStringList& bad : refused) {
        // A valid setting in the same call is dropped too.
        const auto result =
            box.sim(QStringList{"modifyvm", "m", "--autostart-enabled", "on"} + bad);
        EXPECT_EQ(result.exitCode, 1) << bad.join(' ').toStdString();
        EXPECT_TRUE(result.err.startsWith("VBoxManage: error: ")) << bad.join(' ').toStdString();
        EXPECT_EQ(box.sim({"showvminfo", "m", "--machinereadable"}).out, before);
    }
}

TEST_F(Simulator, RunningMachinesAreLockedUntilStopped) {
    box.createVM("vm one");
    const auto started = box.sim({"startvm", "vm one", "--type", "headless"});
    EXPECT_EQ(started.out, "Waiting for VM \"vm one\" to power on...\n"
                           "VM \"vm one\" has been successfully started.\n");
    EXPECT_TRUE(box.sim({"showvminfo", "vm one", "--machinereadable"})
                    .out.contains("\nVMState=\"running\"\n"));
    EXPECT_TRUE(box.sim({"list", "runningvms"}).out.startsWith("\"vm one\" {"));

    const auto locked = box.sim({"modifyvm", "vm one", "--autostart-enabled", "on"});
    EXPECT_EQ(locked.exitCode, 1);
    EXPECT_TRUE(locked.err.startsWith(
        "VBoxManage: error: The machine 'vm one' is already locked for a session (or being "
        "unlocked)\nVBoxManage: error: Details: code VBOX_E_INVALID_OBJECT_STATE (0x80bb0007)"));
    // While the machine runs, it can be neither unregistered nor started again.
    EXPECT_EQ(box.sim({"unregistervm", "vm one"}).exitCode, 1);
    EXPECT_EQ(box.sim({"startvm", "vm one"}).exitCode, 1);

    // savestate leaves the saved state, in which modifyvm is allowed again but `controlvm
    // poweroff` fails because the machine is not running.
    EXPECT_EQ(box.sim({"controlvm", "vm one", "savestate"}).exitCode, 0);
    EXPECT_TRUE(box.sim({"showvminfo", "vm one", "--machinereadable"})
                    .out.contains("\nVMState=\"saved\"\n"));
    EXPECT_EQ(box.sim({"modifyvm", "vm one", "--autostart-enabled", "on"}).exitCode, 0)
        << "autostart may change in the saved state";
    EXPECT_EQ(box.sim({"controlvm", "vm one", "poweroff"}).exitCode, 1) << "not running";
    for (const char* state : {"aborted", "paused", "running", "poweroff"}) {
        // `simstate` sets each state directly, whatever state the machine was in, and an unknown
        // state name exits with code 2.
        EXPECT_EQ(box.sim({"simstate", "vm one", state}).exitCode, 0);
        EXPECT_TRUE(box.sim({"showvminfo", "vm one", "--machinereadable"})
                        .out.contains(QString("\nVMState=\"%1\"\n").arg(state)));
    }
    EXPECT_EQ(box.sim({"simstate", "vm one", "flying"}).exitCode, 2);
}

TEST_F(Simulator, CreatesAndDeletesTheSettingsFile) {
    const auto created =
        box.sim({"createvm", "--name", "a/b \"c\"", "--basefolder", box.vmFolder(), "--uuid",
                 "{0b9c6d2e-1f4a-4c3b-8d7e-6a5f4e3d2c1b}", "--register"});
    // The slash and both double quotes of the name become underscores in the folder and file
    // names. The name itself is printed unchanged, and the braced UUID is printed bare.
    const QString file = box.vmFolder() + "/a_b _c_/a_b _c_.vbox";
    EXPECT_EQ(created.out, "Virtual machine 'a/b \"c\"' is created and registered.\n"
                           "UUID: 0b9c6d2e-1f4a-4c3b-8d7e-6a5f4e3d2c1b\n"
                           "Settings file: '" +
                               file + "'\n");
    EXPECT_TRUE(QFile::exists(file));
    // A second createvm with the same name and base folder fails even without a UUID, because the
    // settings file is already there.
    const auto again =
        box.sim({"createvm", "--name", "a/b \"c\"", "--basefolder", box.vmFolder(), "--register"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("already exists"));

    EXPECT_EQ(
        box.sim({"unregistervm", "0b9c6d2e-1f4a-4c3b-8d7e-6a5f4e3d2c1b", "--delete"}).exitCode, 0);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QDir(box.vmFolder() + "/a_b _c_").exists());
    EXPECT_TRUE(box.sim({"list", "vms"}).out.isEmpty());
}

TEST_F(Simulator, MachinesGoToTheHomeFolderByDefault) {
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", box.root() + "/home/someone");
    // Without `VBOXSIM_HOME`, the machine goes under $HOME/VirtualBox VMs and the registry under
    // $HOME/.vboxsim. The box's own list staying empty shows the box keeps its state elsewhere.
    env.remove("VBOXSIM_HOME");
    process.setProcessEnvironment(env);
    process.start(VBOXSIM_PATH, {"createvm", "--name", "x", "--register"});
    ASSERT_TRUE(process.waitForFinished(-1));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(box.root() + "/home/someone/VirtualBox VMs/x/x.vbox"));
    EXPECT_TRUE(QFile::exists(box.root() + "/home/someone/.vboxsim/machines.json"));
    EXPECT_TRUE(box.sim({"list", "vms"}).out.isEmpty()) << "another state folder";
}

TEST_F(Simulator, ConcurrentChangesAreAllKept) {
    QList<QProcess*> running;
    // Twelve createvm runs are started at once without waiting. All twelve must then be listed, so
    // no concurrent registration is lost.
    for (int i = 0; i < 12; ++i) {
        auto* process = new QProcess;
        process->start(VBOXSIM_PATH, {"createvm", "--name", QString("vm%1").arg(i), "--basefolder",
                                      box.vmFolder(), "--register"});
        running.append(process);
    }
    for (QProcess* process : running) {
        process->waitForFinished(-1);
        EXPECT_EQ(process->exitCode(), 0);
        delete process;
    }
    EXPECT_EQ(box.sim({"list", "vms"}).out.count('\n'), 12);
}

TEST_F(Simulator, DelaysEveryCallWhenAsked) {
    // The variable is set only around this one call and removed before the checks, so no other
    // call is slowed.
    qputenv("VBOXSIM_DELAY_MS", "300");
    QElapsedTimer timer;
    timer.start();
    const auto result = box.sim({"list", "vms"});
    const qint64 elapsed = timer.elapsed();
    qunsetenv("VBOXSIM_DELAY_MS");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_GE(elapsed, 300);
}

TEST_F(Simulator, PopulatesLargeWorlds) {
    // 25 machines are created with four-digit numbers after the prefix, from bulk0001 to bulk0025,
    // each with its own settings file.
    ASSERT_EQ(
        box.sim({"simpopulate", "25", "--prefix", "bulk", "--basefolder", box.vmFolder()}).exitCode,
        0);
    const QString list = box.sim({"list", "vms"}).out;
    EXPECT_EQ(list.count('\n'), 25);
    EXPECT_TRUE(list.startsWith("\"bulk0001\" {"));
    EXPECT_TRUE(QFile::exists(box.vmFolder() + "/bulk0025/bulk0025.vbox"));
}
