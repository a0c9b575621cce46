// SPDX-License-Identifier: GPL-3.0-or-later

// The CLI and the window work on the same settings store and the same
// machines: what one changes, the other shows.

#if __has_include("FakeViews.h")

#include "CliFixture.h"

#include "FakeViews.h"
#include "Settle.h"
#include "ui/BrambletWindow.h"

#include <QJsonArray>
#include <QJsonObject>

TEST_F(CliTest, TheWindowShowsWhatTheCliChanged) {
    // The fourth argument is the machine's delay: 5 here, which the CLI then changes to 25.
    machine("alice", "Web", false, 5);
    // The window is built only after all three CLI changes, so everything it shows must come from
    // the shared store and VirtualBox, not from state of its own.
    ASSERT_EQ(cli({"set", "alice", "Web", "--autostart", "on", "--delay", "25"}).code, 0);
    ASSERT_EQ(cli({"policy", "user", "alice", "allow"}).code, 0);
    ASSERT_EQ(cli({"policy", "default", "allow"}).code, 0);

    FakeWindow views;
    BrambletWindow window;
    // The fake views are wired in before windowDidLoad; settle lets the window's pending work
    // finish before any view is read.
    window.setOutlets(views.outlets());
    window.windowDidLoad();
    settle(window);
    EXPECT_TRUE(views.defaultPolicy.value);
    views.users.selectItemWithTitle("alice");
    // Choosing an item in the fake list sends no notification, so userChanged is called by hand
    // after each selection, and again below.
    window.users().userChanged();
    settle(window);
    EXPECT_EQ(views.userAllowed.selectedItemTitle(), "Allowed");
    views.vms.click("Web");
    settle(window);
    // The details are refreshed after the click so that the checkbox and delay reflect the clicked
    // machine.
    window.refreshDetails();
    settle(window);
    EXPECT_EQ(views.selectedVM.text, "Web");
    EXPECT_TRUE(views.startAtBoot.value);
    EXPECT_EQ(window.editor().userDelay()->value(), 25);
    EXPECT_FALSE(views.save.enabled); // nothing pending: the window agrees with VirtualBox

    // And the other way round: the window's checkboxes, then the CLI.
    views.users.selectItemWithTitle("bob");
    window.users().userChanged();
    settle(window);
    views.userAllowed.choose("Allowed");
    window.users().changeUserAllowed();
    views.defaultPolicy.value = false;
    window.users().changeDefaultPolicy();
    // The CLI runs only after windowWillClose, so it reads the store as the closed window left it.
    window.windowWillClose();

    const CliRun policy = cli({"policy", "--json"});
    ASSERT_EQ(policy.code, 0);
    EXPECT_EQ(policy.json()["default_policy"], "deny");
    // Bob is the second entry, after the alice entry the CLI made above; a null startup_delay
    // means no delay is set for him.
    EXPECT_EQ(policy.json()["users"].toArray()[1].toObject(),
              (QJsonObject{{"user", "bob"},
                           {"allowed", true},
                           {"set", true},
                           {"effective", "allow"},
                           {"startup_delay", QJsonValue()}}));
}

// A user's startup delay set with 'policy user USER --startup-delay' shows in
// the window; one set in the window is what 'policy' then shows.
TEST_F(CliTest, TheStartupDelayIsTheSameInTheWindowAndTheCli) {
    // Only a delay is stored for alice, 90 seconds, with no permission of her own.
    ASSERT_EQ(cli({"policy", "user", "alice", "--startup-delay", "90"}).code, 0);

    FakeWindow views;
    BrambletWindow window;
    window.setOutlets(views.outlets());
    window.windowDidLoad();
    settle(window);
    views.users.selectItemWithTitle("alice");
    window.users().userChanged();
    settle(window);
    // The delay checkbox is ticked because a delay is stored, and the stepper shows its value.
    EXPECT_TRUE(views.userStartupDelaySet.value);
    EXPECT_EQ(window.users().userStartupDelay()->value(), 90);

    views.users.selectItemWithTitle("bob");
    window.users().userChanged();
    settle(window);
    // Ticking the box and then editing the stepper is how the window gives bob a delay of 30; the
    // cast is needed because edit belongs to the fake stepper.
    views.userStartupDelaySet.value = true;
    window.users().changeUserStartupDelay();
    static_cast<FakeStepper&>(*window.users().userStartupDelay()).edit(30);
    views.users.selectItemWithTitle("alice");
    window.users().userChanged();
    settle(window);
    // Unticking alice's box takes her delay away, which was her only setting.
    views.userStartupDelaySet.value = false;
    window.users().changeUserStartupDelay();
    window.windowWillClose();

    const CliRun policy = cli({"policy", "--json"});
    ASSERT_EQ(policy.code, 0);
    const QJsonArray users = policy.json()["users"].toArray();
    EXPECT_EQ(users[0]["startup_delay"], QJsonValue()) << policy.out.toStdString();
    EXPECT_EQ(users[1]["startup_delay"], 30) << policy.out.toStdString();
    const CliRun config = cli({"config"});
    // Bob's delay is rendered as a block with a tab-indented line.
    EXPECT_TRUE(config.out.contains("bob = {\n\tstartup_delay = 30\n}"))
        << config.out.toStdString();
    // Alice has no block at all: with her delay gone nothing of her is left to write.
    EXPECT_FALSE(config.out.contains("alice = {")) << config.out.toStdString();
}

#endif
