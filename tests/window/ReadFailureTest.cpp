// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowFixture.h"

#include <QFile>

// A VirtualBox that cannot be read is said so where its answer would be shown,
// never taken for a user without machines, and what was read before stays.
class ReadFailureTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        sandbox.setUsers({me, "alice"});
        sandbox.createVM(me, "alpha");
        sandbox.createVM(me, "beta");
        sandbox.createVM("alice", "hers");
        load();
    }
    // The user's VirtualBox fails in this way from now on ("" mends it).
    void breakVirtualBox(const QString& user, const QString& mode) {
        const QString file = sandbox.userHome(user) + "/.vboxsim/simfail";
        if (mode.isEmpty())
            QFile::remove(file);
        else
            ASSERT_TRUE(writeFile(file, mode));
    }
    void chooseUser(const QString& user) {
        views.users.selectItemWithTitle(user);
        controller->users().userChanged();
        settle();
    }
};

TEST_F(ReadFailureTest, AFailedListStandsInPlaceOfTheRowsWhichComeBackWithTheEdit) {
    select("alpha");
    views.startAtBoot.value = true;
    controller->editor().changeStartAtBoot();
    ASSERT_TRUE(pendingEditShown());

    breakVirtualBox(me, "error");
    chooseUser(me); // the list read again, and failing
    EXPECT_FALSE(views.listError.hidden);
    EXPECT_TRUE(views.listError.text.contains("'" + me + "'"))
        << views.listError.text.toStdString();
    EXPECT_TRUE(views.listError.text.contains("Failed to create the VirtualBox object!"))
        << views.listError.text.toStdString();
    // Behind the message, the last good list with its selection and edit.
    EXPECT_EQ(views.vms.rows, (QStringList{"alpha", "beta"}));
    EXPECT_EQ(views.vms.selectedRow(), 0);
    EXPECT_TRUE(pendingEditShown());

    refresh(); // the machine's own read fails too: said, the edit kept
    EXPECT_FALSE(views.vmError.hidden);
    EXPECT_TRUE(views.vmError.text.contains("'alpha'")) << views.vmError.text.toStdString();
    EXPECT_FALSE(views.vmControls.hidden);
    EXPECT_TRUE(views.startAtBoot.value);
    EXPECT_FALSE(views.listError.hidden);

    breakVirtualBox(me, "");
    refresh(); // the next tick reads both again
    EXPECT_TRUE(views.listError.hidden);
    EXPECT_TRUE(views.vmError.hidden);
    EXPECT_EQ(views.vms.rows, (QStringList{"alpha", "beta"}));
    EXPECT_EQ(views.vms.selectedRow(), 0);
    EXPECT_EQ(views.selectedVM.text, "alpha");
    EXPECT_TRUE(views.startAtBoot.value);
    EXPECT_TRUE(pendingEditShown());
}

TEST_F(ReadFailureTest, AnotherUsersFailedListShowsNoneOfTheLastUsersMachines) {
    select("alpha");
    breakVirtualBox("alice", "error");
    chooseUser("alice");
    EXPECT_FALSE(views.listError.hidden);
    EXPECT_TRUE(views.listError.text.contains("'alice'")) << views.listError.text.toStdString();
    EXPECT_TRUE(views.vms.rows.isEmpty());
    EXPECT_TRUE(views.vmControls.hidden);

    chooseUser(me); // a user whose VirtualBox answers: the message goes
    EXPECT_TRUE(views.listError.hidden);
    EXPECT_EQ(views.vms.rows, (QStringList{"alpha", "beta"}));
}

TEST_F(ReadFailureTest, AFailedMachineReadIsSaidInPlaceOfItsDetails) {
    breakVirtualBox(me, "empty:showvminfo");
    views.vms.click("beta");
    settle();
    EXPECT_TRUE(views.vmControls.hidden);
    EXPECT_TRUE(views.makeSelection.hidden);
    EXPECT_FALSE(views.vmError.hidden);
    EXPECT_TRUE(views.vmError.text.contains("it reported nothing"))
        << views.vmError.text.toStdString();

    breakVirtualBox(me, "");
    refresh();
    EXPECT_TRUE(views.vmError.hidden);
    EXPECT_FALSE(views.vmControls.hidden);
    EXPECT_EQ(views.selectedVM.text, "beta");
    EXPECT_FALSE(pendingEditShown());
}
