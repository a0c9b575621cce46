// SPDX-License-Identifier: GPL-3.0-or-later

// Another real user's machines, through runasuser and administrator rights.
// Needs root (as CI runs): it creates a throwaway user and switches to it.
#include "VBoxTestRoot.h"

#include "support/BundlePaths.h"
#include "support/Shell.h"
#include "support/Volumes.h"
#include "vbox/VBoxManage.h"
#include "vbox/VMTables.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class OtherUser : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to create a user and run commands as that user";
        ASSERT_TRUE(box.isValid());
        runasuser = Path::executablePath(VBoxManage::RUNASUSER);
        ASSERT_TRUE(runasuser) << "runasuser is not built";
        // Each user's machines must come from that user's own home.
        qunsetenv("VBOXSIM_HOME");
    }

    VBoxTestRoot box;
    std::optional<QString> runasuser;
};

} // namespace

TEST_F(OtherUser, ListReadWriteAndGatherAnotherUsersMachine) {
    ThrowawayUser user;
    ASSERT_TRUE(user.created()) << "useradd failed";
    const ProcessRun run =
        runProcess(*runasuser, {user.name(), shellQuoted(VBoxManage::toolPath()) +
                                                 " createvm --name 'Work VM' --register"});
    ASSERT_EQ(run.exitCode, 0);
    const QString& created = run.out;
    ASSERT_TRUE(created.contains("UUID: ")) << created.toStdString();
    const QString registry = user.home() + "/.vboxsim/machines.json";
    EXPECT_EQ(QFileInfo(registry).ownerId(), user.uid()) << "kept by the user, not root";

    VMTables tables;
    EXPECT_EQ(tables.loadVMList(user.name()), QStringList{"Work VM"});
    auto record = tables.readVMInfo(user.name(), "Work VM", true);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->cfg, '"' + user.home() + "/VirtualBox VMs/Work VM/Work VM.vbox\"");
    EXPECT_EQ(record->state, "poweroff");
    EXPECT_FALSE(record->autostart);

    tables.writeVMAutostart(user.name(), "Work VM", true, 30);
    EXPECT_EQ(box.logEntries().size(), 1);
    record = tables.readVMInfo(user.name(), "Work VM", true);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->autostart);
    EXPECT_EQ(record->delay, 30);
    EXPECT_EQ(QFileInfo(registry).ownerId(), user.uid());

    // The window's own user stays selected while every user is gathered.
    const QMap<QString, QString> selected{{"mine", "7c1e2d3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f"}};
    tables.vm_uuids = selected;
    tables.m_user_vms.clear(); // gather reads afresh
    const AutostartGathering gathered = tables.gatherAutostart({user.name()});
    EXPECT_EQ(gathered.names, QStringList{"Work VM"});
    const auto volume = volumeForFile(user.home());
    ASSERT_TRUE(volume);
    EXPECT_EQ(gathered.volumes, QSet<QString>{*volume});
    EXPECT_EQ(tables.vm_uuids, selected);
}

// runasuser cannot become a user who does not exist: a failed read, told as
// such, and the machines listed before stay.
TEST_F(OtherUser, AnUnknownUsersListIsAnErrorThatKeepsTheLastList) {
    VMTables tables;
    tables.vm_uuids.insert("stale", "x");
    QString error;
    EXPECT_TRUE(tables.loadVMList("brv-no-such-user", &error).isEmpty());
    EXPECT_TRUE(error.contains("'brv-no-such-user'")) << error.toStdString();
    EXPECT_EQ(tables.vm_uuids.value("stale"), "x");
}
