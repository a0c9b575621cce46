// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowFixture.h"

#include "testing/sandbox/TestHelpers.h"

#include <QFile>

// VirtualBox is read off the window's thread: the window never waits for it,
// answers no longer wanted are dropped, and each tool run is made once.
class BackgroundTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        sandbox.setUsers({me, "alice"});
        sandbox.createVM(me, "alpha");
        sandbox.createVM(me, "beta");
        sandbox.createVM("alice", "hers");
    }
    // How many runs of the simulated tool began with this command since the
    // log was last cleared.
    qsizetype runs(const QString& command) const {
        return loggedRuns([&](const QString& run) { return run.startsWith(command); }).size();
    }
    void clearLog() const { QFile::remove(callLog()); }
};

TEST_F(BackgroundTest, TheWindowIsReadyBeforeAnythingIsRead) {
    controller = std::make_unique<BrambletWindow>();
    controller->setOutlets(views.outlets());
    controller->windowDidLoad();
    EXPECT_TRUE(controller->isReading());
    EXPECT_TRUE(views.users.items.isEmpty());
    EXPECT_EQ(views.status.text, "Reading the users…");
    EXPECT_TRUE(controller->timer().isRunning());
    settle();
    EXPECT_EQ(views.users.selectedItemTitle(), me);
    EXPECT_EQ(views.vms.rows, (QStringList{"alpha", "beta"}));
    EXPECT_TRUE(views.status.text.isEmpty());
}

TEST_F(BackgroundTest, ASelectionReadsTheMachineOnceAndAStaleAnswerIsDropped) {
    load();
    controller->windowWillClose(); // no tick adds its own read to the count
    const ScopedEnv log("VBOXSIM_CALL_LOG", callLog());
    views.vms.click("alpha");
    views.vms.click("beta"); // before alpha's answer has come
    settle();
    EXPECT_EQ(views.selectedVM.text, "beta");
    EXPECT_FALSE(views.vmControls.hidden);
    EXPECT_EQ(runs("showvminfo"), 2) << "one read for each click";

    clearLog();
    views.vms.click("alpha");
    settle();
    EXPECT_EQ(views.selectedVM.text, "alpha");
    EXPECT_EQ(runs("showvminfo"), 1);
}

TEST_F(BackgroundTest, ARefreshStillRunningSkipsTheNextTick) {
    load();
    controller->windowWillClose(); // the ticks are made by hand here
    select("alpha");
    const ScopedEnv log("VBOXSIM_CALL_LOG", callLog());
    controller->refreshDetails();
    controller->refreshDetails(); // the next tick, the first read not back yet
    EXPECT_EQ(controller->readsInFlight(), 1);
    settle();
    EXPECT_EQ(runs("showvminfo"), 1);
}

TEST_F(BackgroundTest, AUserSwitchDropsTheOldListAtOnceAndOnlyTheLastChoiceIsShown) {
    load();
    select("alpha");
    views.users.selectItemWithTitle("alice");
    controller->users().userChanged();
    // The old user's machines go at once: no click can reach one of them.
    EXPECT_TRUE(views.vms.rows.isEmpty());
    EXPECT_TRUE(views.vmControls.hidden);
    EXPECT_EQ(views.status.text, "Reading machines of alice…");
    views.users.selectItemWithTitle(me);
    controller->users().userChanged(); // changed again before alice's list came
    settle();
    EXPECT_EQ(views.vms.rows, (QStringList{"alpha", "beta"}));
    EXPECT_EQ(views.userControls.title, "User: " + me);
}
