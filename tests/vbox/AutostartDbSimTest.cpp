// SPDX-License-Identifier: GPL-3.0-or-later

// The simulator's Linux build keeps VirtualBox's autostart database: what it
// refuses, with VirtualBox's words, and the counts it keeps.
#include "tests/vbox/VBoxTestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Each test gets a fresh sandbox root holding machines m and n, with the simulator run as its
// Linux build for user vboxsimuser, so its counts are the files vboxsimuser.start and
// vboxsimuser.stop in whatever folder the database path names.
class LinuxDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(box.isValid());
        ASSERT_FALSE(box.createVM("m").isEmpty());
        ASSERT_FALSE(box.createVM("n").isEmpty());
    }

    // Only names the folder; nothing here creates it, so each test or case makes it, leaves it
    // missing or puts a file there as it needs.
    QString db() const { return box.root() + "/db"; }
    void setPath(const QString& path) {
        ASSERT_EQ(box.sim({"setproperty", "autostartdbpath", path}).exitCode, 0);
    }
    // The whole machine-readable dump, compared before and after a refused change to show that no
    // setting moved, not just the one the options named.
    QString info(const QString& machine) const {
        return box.sim({"showvminfo", machine, "--machinereadable"}).out;
    }
    // The count file's raw text, e.g. "2" once both machines are switched on.
    QString count(const QString& kind) const { return readFile(db() + "/vboxsimuser." + kind); }

    VBoxTestRoot box;
    ScopedEnv flavour{"VBOXSIM_FLAVOUR", QStringLiteral("linux")};
    ScopedEnv user{"VBOXSIM_USER", QStringLiteral("vboxsimuser")};
};

// Returns the whole line, label padding included, so the tests pin the exact column; "(no line)"
// makes a missing line fail the comparison instead of passing as an empty value.
QString systemPropertiesPath(const ProcessRun& run) {
    for (const QString& line : run.out.split('\n'))
        if (line.startsWith("Autostart database path:"))
            return line;
    return "(no line)";
}

} // namespace

TEST_F(LinuxDatabase, ThePathIsSetShownAndClearedWithNull) {
    // Runs the simulator again on each call, so every check sees the path left by the setproperty
    // just before it.
    const auto line = [&] { return systemPropertiesPath(box.sim({"list", "systemproperties"})); };
    // VirtualBox pads every label to one column, the value empty when unset.
    EXPECT_EQ(line(), "Autostart database path:         ");
    setPath(db());
    EXPECT_EQ(line(), "Autostart database path:         " + db());
    // Any text is taken; the folder is only looked at when a machine is counted.
    setPath("/no/such/folder");
    EXPECT_EQ(line(), "Autostart database path:         /no/such/folder");
    // The word null clears the path, which then shows exactly as it did when never set.
    setPath("null");
    EXPECT_EQ(line(), "Autostart database path:         ");
}

// Each refusal as VirtualBox prints it, and the machine's settings untouched.
TEST_F(LinuxDatabase, RefusalsUseVirtualBoxsWordsAndChangeNothing) {
    // options are appended to "modifyvm m"; stderrLines are the exact lines expected, in order,
    // joined with line breaks.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QStringList options;
        QStringList stderrLines;
    };
    // The last line of a refusal names the setter that failed; the failure and unexpected detail
    // lines tell an unset path apart from a failed add.
    const QString enabled =
        "VBoxManage: error: Context: \"COMSETTER(AutostartEnabled)(ValueUnion.f)\" "
        "at line 3035 of file VBoxManageModifyVM.cpp";
    const QString stopType =
        "VBoxManage: error: Context: \"COMSETTER(AutostopType)(enmAutostopType)\" "
        "at line 3059 of file VBoxManageModifyVM.cpp";
    const QString failure =
        "VBoxManage: error: Details: code NS_ERROR_FAILURE (0x80004005), component "
        "SessionMachine, interface IMachine, callee nsISupports";
    const QString unexpected = "VBoxManage: error: Details: code NS_ERROR_UNEXPECTED (0x8000ffff), "
                               "component SessionMachine, interface IMachine, callee nsISupports";
    const QList<Case> cases = {
        {"path never set",
         [] {},
         {"--autostart-enabled", "on", "--autostart-delay", "9"},
         {"VBoxManage: error: The path to the autostart database is not set", failure, enabled}},
        {"stop type without a path",
         [] {},
         {"--autostop-type", "acpishutdown"},
         {"VBoxManage: error: The path to the autostart database is not set", failure, stopType}},
        {"folder missing",
         [&] { setPath(db() + "/missing"); },
         {"--autostart-enabled", "on"},
         {"VBoxManage: error: Adding machine 'm' to the autostart database failed with "
          "VERR_PATH_NOT_FOUND",
          unexpected, enabled}},
        {"path is a file",
         [&] {
             // A plain file where the folder should be gets the same VERR_PATH_NOT_FOUND as a
             // missing folder.
             writeFile(db(), "x");
             setPath(db());
         },
         {"--autostart-enabled", "on"},
         {"VBoxManage: error: Adding machine 'm' to the autostart database failed with "
          "VERR_PATH_NOT_FOUND",
          unexpected, enabled}},
        {"count is no count",
         [&] {
             // An oversized count file is refused as too big, and through the autostop database,
             // since only the stop type is asked for.
             writeFile(db() + "/vboxsimuser.stop", "this is far more than sixteen bytes");
             setPath(db());
         },
         {"--autostop-type", "savestate"},
         {"VBoxManage: error: Adding machine 'm' to the autostop database failed with "
          "VERR_FILE_TOO_BIG",
          unexpected, stopType}},
        // Delay first: taken, then dropped with the rest when the next option fails.
        {"an earlier option is dropped too",
         [&] {
             QDir().mkpath(db());
             setPath(db());
         },
         {"--autostart-delay", "5", "--autostart-enabled", "on", "--autostart-delay", "x"},
         {"VBoxManage: error: Invalid argument format: --autostart-delay: 'x'"}},
    };
    // Each case starts with the path cleared, and db() removed both as a file and as a folder,
    // because an earlier case may have left either behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box.sim({"setproperty", "autostartdbpath", "null"});
        QFile::remove(db());
        QDir(db()).removeRecursively();
        c.arrange();
        const QString before = info("m");
        const ProcessRun run = box.sim(QStringList{"modifyvm", "m"} + c.options);
        EXPECT_EQ(run.exitCode, 1);
        // Stderr must match to the byte, trailing line break included.
        EXPECT_EQ(run.err, c.stderrLines.join('\n') + '\n');
        EXPECT_EQ(info("m"), before);
    }
}

TEST_F(LinuxDatabase, RemovingAMachineNeverCountedIsRefused) {
    // Switched on before any path was set (here: by the macOS build).
    {
        // With the flavour unset only inside this block, the switch-on writes no count, so m is on
        // but counted nowhere.
        ScopedEnv macos{"VBOXSIM_FLAVOUR", std::nullopt};
        ASSERT_EQ(box.sim({"modifyvm", "m", "--autostart-enabled", "on"}).exitCode, 0);
    }
    QDir().mkpath(db());
    setPath(db());
    const ProcessRun run = box.sim({"modifyvm", "m", "--autostart-enabled", "off"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith("VBoxManage: error: Removing machine 'm' from the autostart "
                                   "database failed with VERR_FILE_NOT_FOUND\n"))
        << run.err.toStdString();
    // The leading and trailing line breaks pin the exact key and value, so a longer key cannot
    // match.
    EXPECT_TRUE(info("m").contains("\nautostart-enabled=\"on\"\n"));
}

// One count per user and kind; a machine is counted only when its setting
// changes, and the file goes with the last machine.
TEST_F(LinuxDatabase, CountsFollowChangesOnly) {
    QDir().mkpath(db());
    setPath(db());
    const auto modify = [&](const QString& machine, const QStringList& options) {
        return box.sim(QStringList{"modifyvm", machine} + options).exitCode;
    };
    // Both machines on with a stop type other than disabled: start and stop each count 2.
    ASSERT_EQ(modify("m", {"--autostart-enabled", "on", "--autostop-type", "acpishutdown"}), 0);
    ASSERT_EQ(modify("n", {"--autostart-enabled", "on", "--autostop-type", "savestate"}), 0);
    EXPECT_EQ(count("start"), "2");
    EXPECT_EQ(count("stop"), "2");
    // The same value again counts nothing; so does the delay.
    ASSERT_EQ(modify("m", {"--autostart-enabled", "on", "--autostart-delay", "3"}), 0);
    EXPECT_EQ(count("start"), "2");
    // m goes off and disabled: each count drops from 2 to 1.
    ASSERT_EQ(modify("m", {"--autostart-enabled", "off", "--autostop-type", "disabled"}), 0);
    EXPECT_EQ(count("start"), "1");
    EXPECT_EQ(count("stop"), "1");
    ASSERT_EQ(modify("n", {"--autostart-enabled", "off", "--autostop-type", "disabled"}), 0);
    // When n's turn brings the counts to zero, the files are removed rather than left holding 0.
    EXPECT_FALSE(QFileInfo::exists(db() + "/vboxsimuser.start"));
    EXPECT_FALSE(QFileInfo::exists(db() + "/vboxsimuser.stop"));
    // Nothing to change, nothing to count: no path is needed.
    box.sim({"setproperty", "autostartdbpath", "null"});
    // m is already off and only its delay changes, so this succeeds with no path set.
    EXPECT_EQ(modify("m", {"--autostart-enabled", "off", "--autostart-delay", "4"}), 0);
}

TEST_F(LinuxDatabase, AFolderTheUserCannotWriteIsAccessDenied) {
    // Root gets past the permission bits, so the add would succeed and the refusal could not be
    // seen.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes any folder";
    QDir().mkpath(db());
    // Owner may read and enter the folder but not create a count file in it.
    QFile::setPermissions(db(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    setPath(db());
    const ProcessRun run = box.sim({"modifyvm", "m", "--autostart-enabled", "on"});
    // Write access comes back straight after the run, before any check, so the folder can still be
    // removed later.
    QFile::setPermissions(db(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith("VBoxManage: error: Adding machine 'm' to the autostart "
                                   "database failed with VERR_ACCESS_DENIED\n"));
}

// VirtualBox for macOS has no database: nothing is refused, no path is taken.
TEST(MacOSDatabase, NeedsNoPathAndTakesNone) {
    // This test has its own root and sets no user, and unsetting the flavour makes the simulator
    // act as the macOS build.
    VBoxTestRoot box;
    ScopedEnv macos{"VBOXSIM_FLAVOUR", std::nullopt};
    ASSERT_FALSE(box.createVM("m").isEmpty());
    EXPECT_EQ(
        box.sim({"modifyvm", "m", "--autostart-enabled", "on", "--autostop-type", "savestate"})
            .exitCode,
        0);
    // The macOS build refuses to take any path at all, even an existing folder.
    const ProcessRun run = box.sim({"setproperty", "autostartdbpath", box.root()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith("VBoxManage: error: Cannot set the autostart database path "
                                   "(VERR_NOT_SUPPORTED)\n"));
}
