// SPDX-License-Identifier: GPL-3.0-or-later

// Saving over VirtualBox for Linux: the user's autostart database is made
// ready first, and a save VirtualBox refuses changes nothing.
#include "vbox/AutostartDatabase.h"
#include "testing/sandbox/TestSandbox.h"
#include "vbox/VMTables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

namespace {

class LinuxSave : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox.isValid());
        ASSERT_FALSE(sandbox.createVM(user, "m").isEmpty());
        tables.loadVMList(user);
    }

    QString home() const { return sandbox.userHome(user); }
    QString ownFolder() const { return home() + "/.config/VirtualBox/autostartdb"; }
    void setPath(const QString& path) {
        int code = -1;
        sandbox.vbox(user, {"setproperty", "autostartdbpath", path}, &code);
        ASSERT_EQ(code, 0);
    }

    const QString user = QStringLiteral("alice");
    TestSandbox sandbox{{QStringLiteral("alice")}, QStringLiteral("linux")};
    VMTables tables;
};

} // namespace

// Whatever VirtualBox refuses, or Bramblet cannot make ready, leaves every
// setting of the machine as it was, and is told in plain words first.
TEST_F(LinuxSave, ARefusedSaveLeavesEverySettingAsItWas) {
    const QString db = home() + "/db";
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const QList<Case> cases = {
        {"a start count that is no count",
         [&] { writeFile(db + "/alice.start", "far more than the sixteen bytes of a count"); }},
        // The autostart count is taken, then the stop type refused: nothing is saved.
        {"a stop count that is a folder", [&] { QDir().mkpath(db + "/alice.stop"); }},
        {"a running machine", [&] { sandbox.setState(user, "m", "running"); }},
        {"VirtualBox failing", [&] { writeFile(home() + "/.vboxsim/simfail", "error:modifyvm"); }},
        // Bramblet's own folder cannot be made: nothing is run at all.
        {"no folder for the database",
         [&] {
             setPath("null");
             writeFile(ownFolder(), "a file where the folder goes");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(db).removeRecursively();
        QDir().mkpath(db);
        QFile::remove(ownFolder());
        QFile::remove(home() + "/.vboxsim/simfail");
        sandbox.setState(user, "m", "poweroff");
        setPath(db);
        c.arrange();
        const auto before = sandbox.vmInfo(user, "m");
        ASSERT_FALSE(before.isEmpty());

        QString error;
        EXPECT_FALSE(tables.writeVMAutostart(user, "m", true, 30, &error, "savestate"));
        EXPECT_EQ(sandbox.vmInfo(user, "m"), before);
        const QStringList lines = error.split('\n');
        EXPECT_FALSE(lines.first().startsWith("VBoxManage")) << error.toStdString();
        EXPECT_TRUE(lines.first().contains("nothing")) << error.toStdString();
        EXPECT_FALSE(error.contains("\\x0a"));
    }
}

TEST_F(LinuxSave, AnUnsetPathIsSetToAFolderOfTheUsersOwnAndTold) {
    ASSERT_EQ(sandbox.databasePath(user), "");
    QString error;
    QString note;
    ASSERT_TRUE(tables.writeVMAutostart(user, "m", true, 0, &error, {}, &note))
        << error.toStdString();
    EXPECT_EQ(sandbox.databasePath(user), ownFolder());
    const QFileInfo folder(ownFolder());
    EXPECT_TRUE(folder.isDir() && folder.isWritable());
    // Owner bits (0x7000), group and others (0x0077): 0700.
    EXPECT_EQ(int(folder.permissions()) & 0x7077, 0x7000)
        << "nobody else may touch the user's counts";
    EXPECT_EQ(readFile(ownFolder() + "/alice.start"), "1");
    EXPECT_TRUE(note.contains("was not set")) << note.toStdString();
    EXPECT_TRUE(note.contains(ownFolder())) << note.toStdString();

    // Ready now: the next save tells nothing.
    ASSERT_TRUE(tables.writeVMAutostart(user, "m", false, 0, &error, {}, &note));
    EXPECT_TRUE(note.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(ownFolder() + "/alice.start"));
}

TEST_F(LinuxSave, AUsablePathIsKeptAndAnUnusableOneReplaced) {
    const QString mine = home() + "/my-db";
    QDir().mkpath(mine);
    setPath(mine);
    QString note;
    ASSERT_TRUE(tables.writeVMAutostart(user, "m", true, 0, nullptr, {}, &note));
    EXPECT_EQ(sandbox.databasePath(user), mine);
    EXPECT_TRUE(note.isEmpty());
    EXPECT_EQ(readFile(mine + "/alice.start"), "1");

    // A folder that is gone (or one the user cannot write) is replaced.
    setPath(home() + "/gone");
    ASSERT_TRUE(tables.writeVMAutostart(user, "m", true, 0, nullptr, "poweroff", &note));
    EXPECT_EQ(sandbox.databasePath(user), ownFolder());
    EXPECT_TRUE(note.contains(home() + "/gone")) << note.toStdString();
}

// A machine switched on under a path since cleared is counted nowhere;
// VirtualBox would refuse to count it out, so its count is begun at 1.
TEST_F(LinuxSave, AMachineNeverCountedCanBeSwitchedOff) {
    sandbox.setAutostart(user, "m", true, 0);
    setPath("null");
    QString error;
    ASSERT_TRUE(tables.writeVMAutostart(user, "m", false, 0, &error)) << error.toStdString();
    EXPECT_EQ(sandbox.vmInfo(user, "m").value("autostart-enabled"), "\"off\"");
    EXPECT_FALSE(QFileInfo::exists(ownFolder() + "/alice.start"));
}

// VirtualBox for macOS keeps no database: nothing is asked of it.
TEST(MacOSSave, NoDatabaseIsPrepared) {
    TestSandbox sandbox({QStringLiteral("alice")}, QStringLiteral("macos"));
    ASSERT_FALSE(sandbox.createVM("alice", "m").isEmpty());
    EXPECT_FALSE(AutostartDatabase::inUse());
    VMTables tables;
    tables.loadVMList("alice");
    QString note;
    EXPECT_TRUE(tables.writeVMAutostart("alice", "m", true, 0, nullptr, {}, &note));
    EXPECT_TRUE(note.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(sandbox.userHome("alice") + "/.config"));
}
