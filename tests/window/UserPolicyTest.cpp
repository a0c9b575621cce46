// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowFixture.h"

// The user pop-up, the user's permission and the default policy.
class UserPolicyTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        sandbox.setUsers({me, "alice"});
        sandbox.createVM(me, "mine");
        sandbox.createVM(me, "other");
        sandbox.createVM("alice", "hers");
        load();
    }
    void chooseUser(const QString& user) {
        views.users.selectItemWithTitle(user);
        controller->users().userChanged();
        settle();
    }
};

// A pending edit holds no switch back: the sheet asks, and Discard switches.
TEST_F(UserPolicyTest, SwitchingUsersIsNeverRefused) {
    select("mine");
    views.startAtBoot.value = true;
    refresh();
    ASSERT_TRUE(pendingEditShown());

    chooseUser("alice");
    ASSERT_NE(views.window.lastAlert(), nullptr);
    views.window.lastAlert()->press("Discard");
    settle();
    EXPECT_EQ(views.userControls.title, "User: alice");
    EXPECT_EQ(views.vms.rows, QStringList{"hers"});
    EXPECT_FALSE(views.makeSelection.hidden);
    EXPECT_TRUE(views.vmControls.hidden);

    select("hers"); // another user's machine, read through runasuser
    EXPECT_EQ(views.selectedVM.text, "hers");
    EXPECT_EQ(views.vmState.text, "Powered off");
    views.startAtBoot.value = true;
    save();
    EXPECT_EQ(sandbox.vmInfo("alice", "hers").value("autostart-enabled"), "\"on\"");
    EXPECT_EQ(sandbox.vmInfo(me, "mine").value("autostart-enabled"), "\"off\"");
}

TEST_F(UserPolicyTest, SelectingTheSameUserAgainReadsTheListAfresh) {
    sandbox.createVM(me, "newer");
    chooseUser(me);
    EXPECT_EQ(views.vms.rows, (QStringList{"mine", "newer", "other"}));
}

// Three states: an entry that allows, one that denies, or none (the user
// follows the default policy, and the pop-up says which way that goes).
TEST_F(UserPolicyTest, PermissionHasThreeStatesAndCanGoBackToTheDefault) {
    EXPECT_EQ(views.userAllowed.items,
              (QStringList{"Follows the default (denied)", "Allowed", "Denied"}));
    EXPECT_EQ(views.userAllowed.selected, 0); // no entry yet

    views.userAllowed.choose("Allowed");
    controller->users().changeUserAllowed();
    EXPECT_EQ(AutostartConfig().m_users.value(me).allowed, true);
    EXPECT_TRUE(AutostartConfig().renderConfig().contains(me + " = {\n\tallow = true\n}"))
        << AutostartConfig().renderConfig().toStdString();

    views.userAllowed.choose("Denied");
    controller->users().changeUserAllowed();
    AutostartConfig stored;
    ASSERT_TRUE(stored.m_users.contains(me));
    EXPECT_EQ(stored.m_users.value(me).allowed, false);

    chooseUser("alice");
    EXPECT_EQ(views.userAllowed.selected, 0);
    chooseUser(me);
    EXPECT_EQ(views.userAllowed.selectedItemTitle(), "Denied");

    views.defaultPolicy.value = true;
    controller->users().changeDefaultPolicy();
    views.userAllowed.choose("Follows the default (allowed)");
    controller->users().changeUserAllowed();
    stored.load();
    EXPECT_FALSE(stored.m_users.contains(me));
    EXPECT_FALSE(stored.renderConfig().contains(me + " = {"));
    EXPECT_EQ(views.userAllowed.selected, 0);
}

TEST_F(UserPolicyTest, DefaultPolicyIsSavedAtOnceWithTheUserEntries) {
    chooseUser("alice");
    views.userAllowed.choose("Allowed");
    controller->users().changeUserAllowed();
    views.defaultPolicy.value = true;
    controller->users().changeDefaultPolicy();
    const AutostartConfig stored;
    EXPECT_TRUE(stored.m_default_policy);
    EXPECT_EQ(stored.m_users.value("alice").allowed, true);
}

// The policy may be changed meanwhile through the same settings store (with
// bramblet-cli); a checkbox change in the window keeps those changes.
TEST_F(UserPolicyTest, ChangesStoredByAnotherFrontEndAreKept) {
    AutostartConfig elsewhere;
    elsewhere.m_default_policy = true;
    elsewhere.m_users.insert("bob", user_attrib{true});
    elsewhere.save();

    views.userAllowed.choose("Allowed");
    controller->users().changeUserAllowed();
    AutostartConfig stored;
    EXPECT_TRUE(stored.m_default_policy);
    EXPECT_EQ(stored.m_users.value("bob").allowed, true);
    EXPECT_EQ(stored.m_users.value(me).allowed, true);
    EXPECT_TRUE(views.defaultPolicy.value) << "the checkbox shows the stored default";

    AutostartConfig later; // another run of bramblet-cli: it loads what is stored
    later.m_users.insert("alice", user_attrib{true});
    later.save();
    chooseUser("alice");
    EXPECT_EQ(views.userAllowed.selectedItemTitle(), "Allowed") << "the permission as stored now";
    views.defaultPolicy.value = false;
    controller->users().changeDefaultPolicy();
    stored.load();
    EXPECT_FALSE(stored.m_default_policy);
    EXPECT_EQ(stored.m_users.value("alice").allowed, true);
    EXPECT_EQ(stored.m_users.value(me).allowed, true);
}

// The user's startup delay: ticked, the stepper's seconds are stored at once
// and rendered as the user's startup_delay; unticked, the user has none. The
// permission is left as it is either way.
TEST_F(UserPolicyTest, StartupDelayIsStoredAtOnceAndGoesBackToNone) {
    FakeCheckbox& set = views.userStartupDelaySet;
    FakeStepper& seconds = static_cast<FakeStepper&>(*controller->users().userStartupDelay());
    EXPECT_EQ(seconds.params.min, 0);
    EXPECT_EQ(seconds.params.max, 3600);
    EXPECT_FALSE(seconds.params.continuous) << "a typed number is stored once, when it ends";
    EXPECT_FALSE(set.value);
    EXPECT_FALSE(seconds.enabled);

    set.value = true;
    controller->users().changeUserStartupDelay();
    EXPECT_EQ(AutostartConfig().m_users.value(me).startup_delay, 0);
    EXPECT_TRUE(seconds.enabled);
    seconds.edit(120);
    EXPECT_EQ(AutostartConfig().m_users.value(me).startup_delay, 120);
    EXPECT_TRUE(AutostartConfig().renderConfig().contains(me + " = {\n\tstartup_delay = 120\n}"))
        << AutostartConfig().renderConfig().toStdString();
    seconds.edit(5000); // past the range: the stepper holds its bound
    EXPECT_EQ(AutostartConfig().m_users.value(me).startup_delay, 3600);

    views.userAllowed.choose("Allowed");
    controller->users().changeUserAllowed();
    EXPECT_EQ(AutostartConfig().m_users.value(me).startup_delay, 3600) << "the delay stays";

    chooseUser("alice");
    EXPECT_FALSE(set.value);
    EXPECT_EQ(seconds.value(), 0);
    EXPECT_FALSE(seconds.enabled);
    chooseUser(me);
    EXPECT_TRUE(set.value);
    EXPECT_EQ(seconds.value(), 3600);

    set.value = false;
    controller->users().changeUserStartupDelay();
    const AutostartConfig stored;
    EXPECT_FALSE(stored.m_users.value(me).startup_delay);
    EXPECT_EQ(stored.m_users.value(me).allowed, true) << "the permission stays";
    EXPECT_TRUE(stored.renderConfig().contains(me + " = {\n\tallow = true\n}"))
        << stored.renderConfig().toStdString();
    EXPECT_FALSE(stored.renderConfig().contains("startup_delay"));
    EXPECT_FALSE(seconds.enabled);

    // Back to nothing at all: the user is written as if never touched.
    views.userAllowed.choose("Follows the default (denied)");
    controller->users().changeUserAllowed();
    EXPECT_FALSE(AutostartConfig().m_users.contains(me));
}

// A delay stored by another front end shows when the user is chosen, and a
// change in the window keeps the other users' delays.
TEST_F(UserPolicyTest, StartupDelayStoredElsewhereIsShownAndKept) {
    AutostartConfig elsewhere;
    elsewhere.setStartupDelay("alice", 45);
    elsewhere.setStartupDelay("bob", 0);
    elsewhere.save();

    chooseUser("alice");
    EXPECT_TRUE(views.userStartupDelaySet.value);
    EXPECT_EQ(controller->users().userStartupDelay()->value(), 45);
    static_cast<FakeStepper&>(*controller->users().userStartupDelay()).stepUp();
    const AutostartConfig stored;
    EXPECT_EQ(stored.m_users.value("alice").startup_delay, 46);
    EXPECT_EQ(stored.m_users.value("bob").startup_delay, 0);
    EXPECT_TRUE(stored.renderConfig().contains("bob = {\n\tstartup_delay = 0\n}"));
}

TEST_F(UserPolicyTest, SearchChangesOnlyTheListedMachines) {
    views.search.text = "oth";
    controller->machineList().changedSearchFilter();
    settle();
    EXPECT_EQ(views.vms.rows, QStringList{"other"});
    EXPECT_EQ(views.users.selectedItemTitle(), me);
    EXPECT_FALSE(AutostartConfig().m_users.contains(me));
    EXPECT_EQ(controller->model().m_unfiltered_vm_list, (QStringList{"mine", "other"}));
}
