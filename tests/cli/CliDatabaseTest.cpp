// SPDX-License-Identifier: GPL-3.0-or-later

// bramblet-cli over VirtualBox for Linux: a user's autostart database path is
// set where it is unset, told on a line of its own; a refused save is told in
// lines, plain words first; doctor names the users without a usable path.
#include "CliFixture.h"

#include <QDir>
#include <QFileInfo>

namespace {

class LinuxDatabaseCli : public CliTest {
protected:
    LinuxDatabaseCli() : CliTest(QStringLiteral("linux")) {}

    CliRun linuxCli(QStringList arguments) const {
        return cli(QStringList{"--host", "linux"} + arguments);
    }
    void unsetPath(const QString& user) {
        int code = -1;
        sandbox.vbox(user, {"setproperty", "autostartdbpath", "null"}, &code);
        ASSERT_EQ(code, 0);
        ASSERT_EQ(sandbox.databasePath(user), "");
    }
};

} // namespace

TEST_F(LinuxDatabaseCli, SetOnAUserWithoutAPathSetsOneTheUserCanWrite) {
    machine("bob", "CI Runner");
    unsetPath("bob");
    const CliRun run = linuxCli({"set", "bob", "CI Runner", "--autostart", "on"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QString path = sandbox.databasePath("bob");
    ASSERT_FALSE(path.isEmpty());
    const QFileInfo folder(path);
    EXPECT_TRUE(folder.isDir() && folder.isWritable()) << path.toStdString();
    EXPECT_TRUE(path.startsWith(sandbox.userHome("bob") + "/")) << "a folder of bob's own";
    // Told on a line of its own, before the machine's new settings.
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    EXPECT_TRUE(lines[0].contains("'bob' was not set") && lines[0].contains(path))
        << run.out.toStdString();
    EXPECT_TRUE(lines[1].startsWith("CI Runner (bob): ")) << run.out.toStdString();
    EXPECT_EQ(sandbox.vmInfo("bob", "CI Runner").value("autostart-enabled"), "\"on\"");
}

TEST_F(LinuxDatabaseCli, ARefusedSaveIsToldInLinesWithVirtualBoxsTextLast) {
    machine("alice", "Database", true, 20);
    const auto before = sandbox.vmInfo("alice", "Database");
    // The count VirtualBox keeps is damaged: it refuses to count the machine out.
    writeFile(sandbox.databasePath("alice") + "/alice.start",
              "not a count of sixteen bytes or less");
    const CliRun run = linuxCli({"set", "alice", "Database", "--autostart", "off"});
    EXPECT_EQ(run.code, 1);
    EXPECT_FALSE(run.err.contains("\\x0a")) << run.err.toStdString();
    const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3) << run.err.toStdString();
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith("bramblet-cli: ")) << line.toStdString();
    EXPECT_TRUE(lines[0].contains("VirtualBox refused") && lines[0].contains("nothing"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("It now holds")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains("VBoxManage: error: Removing machine 'Database' from the "
                                  "autostart database failed with VERR_FILE_TOO_BIG"))
        << run.err.toStdString();
    EXPECT_EQ(sandbox.vmInfo("alice", "Database"), before);
}

TEST_F(LinuxDatabaseCli, DoctorNamesUsersWithoutAUsablePathAndWhatBrambletWillDo) {
    machine("alice", "Web", true, 0);
    machine("bob", "Mail");
    unsetPath("bob");
    const CliRun run = linuxCli({"doctor"});
    EXPECT_TRUE(run.out.contains("user 'bob': VirtualBox's autostart database path is not set"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Bramblet sets it to '" + sandbox.userHome("bob") +
                                 "/.config/VirtualBox/autostartdb'"))
        << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("user 'alice': VirtualBox's autostart database"))
        << "alice's path is set and hers to write";

    // A path to a folder that is gone is named as one the user cannot write.
    int code = -1;
    sandbox.vbox("alice", {"setproperty", "autostartdbpath", sandbox.root() + "/gone"}, &code);
    const CliRun again = linuxCli({"doctor"});
    EXPECT_TRUE(again.out.contains("user 'alice': VirtualBox's autostart database path is '" +
                                   sandbox.root() + "/gone', which the user cannot write"))
        << again.out.toStdString();
}
