// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowFixture.h"

// The policy is one file that other front ends (bramblet-cli) change too: the
// window's refresh follows it without overwriting anything the administrator
// has not finished.
class PolicyRefreshTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        sandbox.createVM(me, "vm");
        sandbox.setAutostart(me, "vm", true, 0);
        load();
    }
    // What bramblet-cli policy does: the stored policy, changed and written.
    template <typename Change> void changeElsewhere(Change change) {
        AutostartConfig other;
        change(other);
        QString error;
        ASSERT_TRUE(other.save(&error)) << error.toStdString();
    }
    FakeStepper& userDelay() const {
        return static_cast<FakeStepper&>(*controller->users().userStartupDelay());
    }
};

TEST_F(PolicyRefreshTest, APolicyChangedElsewhereIsShownAtTheNextTick) {
    views.userAllowed.choose("Allowed");
    controller->users().changeUserAllowed();
    controller->installer().installConfig();
    settle();
    views.window.lastAlert()->press("Install");
    refresh();
    ASSERT_EQ(views.installState.text, "Installed");

    // An edit of the shown machine's, pending while the policy changes.
    select("vm");
    views.startAtBoot.value = false;
    controller->editor().changeStartAtBoot();
    ASSERT_TRUE(pendingEditShown());

    changeElsewhere([this](AutostartConfig& config) {
        config.m_default_policy = true;
        config.setUserAllowed(me, std::nullopt);
        config.setStartupDelay(me, 90);
    });
    refresh();
    EXPECT_TRUE(views.defaultPolicy.value);
    EXPECT_EQ(views.userAllowed.selectedItemTitle(), "Follows the default (allowed)");
    EXPECT_TRUE(views.userStartupDelaySet.value);
    EXPECT_EQ(userDelay().value(), 90);
    EXPECT_EQ(views.installState.text, "Installed, out of date");
    EXPECT_FALSE(views.startAtBoot.value) << "the machine's pending edit stays";
    EXPECT_TRUE(pendingEditShown());

    // Unchanged since: the next ticks leave the controls alone.
    views.defaultPolicy.value = false; // as if a click were on its way to its action
    refresh();
    EXPECT_FALSE(views.defaultPolicy.value);
}

// A delay being typed is the administrator's: a change from elsewhere waits
// until the entry ends, and then both are kept.
TEST_F(PolicyRefreshTest, ADelayBeingTypedIsNotOverwritten) {
    views.userStartupDelaySet.value = true;
    controller->users().changeUserStartupDelay();
    userDelay().type(120);

    changeElsewhere([](AutostartConfig& config) { config.m_default_policy = true; });
    refresh();
    EXPECT_TRUE(userDelay().hasUnfinishedEntry());
    EXPECT_FALSE(views.defaultPolicy.value);

    userDelay().endEntry();
    const AutostartConfig stored;
    EXPECT_EQ(stored.m_users.value(me).startup_delay, 120);
    EXPECT_TRUE(stored.m_default_policy) << "the change made elsewhere stays";
    EXPECT_TRUE(views.defaultPolicy.value);
    EXPECT_EQ(userDelay().value(), 120);
}
