// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <algorithm>

namespace {

// Runs the event loop for a while, so the window's repeater can fire.
void spinEventLoop(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

// Building the window alone reads the stored policy: the default saved just before shows at once,
// while the machine tables, both lists, the delay stepper and the repeater stay empty or stopped
// until windowDidLoad runs.
TEST_F(WindowTest, ConstructionLoadsThePolicyAndNothingElse) {
    {
        // The scope ends this AutostartConfig before the window is built, so the window can only
        // see the default through what save() stored.
        AutostartConfig stored;
        stored.m_default_policy = true;
        stored.save();
    }
    BrambletWindow window;
    EXPECT_TRUE(window.autostartConfig().m_default_policy);
    EXPECT_TRUE(window.tables().m_user_vms.isEmpty());
    EXPECT_TRUE(window.tables().vm_uuids.isEmpty());
    EXPECT_TRUE(window.model().m_unfiltered_vm_list.isEmpty());
    EXPECT_TRUE(window.model().m_vm_list.isEmpty());
    EXPECT_EQ(window.editor().userDelay(), nullptr);
    EXPECT_FALSE(window.timer().isRunning());
    // The repeater is expected to carry a label ending in ".onesecond" even before it is started.
    EXPECT_TRUE(window.timer().label().endsWith(".onesecond"));
}

TEST_F(WindowTest, LoadShowsTheLoggedInUsersMachinesAndTheStoredSettings) {
    // The users script prints a name a line, one with a blank, and an empty
    // line; the pop-up lists them in ordinal order, once each, the name with
    // a blank as one (the boot scripts split at line ends only).
    QFile users(sandbox.root() + "/users.txt");
    ASSERT_TRUE(users.open(QIODevice::WriteOnly));
    // The input holds a name with a blank, an empty line, an upper-case name, the login name and a
    // second "alice", covering the blank, empty and duplicate cases.
    users.write(("bob alice\n\nCarol\n" + me + "\nalice\n").toUtf8());
    users.close();
    sandbox.createVM(me, "zeta");
    sandbox.createVM(me, "Alpha");
    sandbox.createVM(me, "beta");
    {
        AutostartConfig stored;
        stored.m_default_policy = true;
        stored.m_users[me] = user_attrib{true};
        stored.save();
    }

    load();

    // The expected list is built the way the pop-up must order it; the login name may equal one of
    // the others, and removeDuplicates covers that.
    QStringList expectedUsers{"Carol", "alice", "bob alice", me};
    // QString's operator< compares code units, so "Carol" sorts before "alice".
    std::sort(expectedUsers.begin(), expectedUsers.end()); // ordinal: upper case first
    expectedUsers.removeDuplicates();
    EXPECT_EQ(views.users.items, expectedUsers);
    EXPECT_EQ(views.users.selectedItemTitle(), me);
    EXPECT_EQ(views.userControls.title, "User: " + me);
    EXPECT_EQ(views.userAllowed.selectedItemTitle(), "Allowed");
    EXPECT_TRUE(views.defaultPolicy.value);
    EXPECT_FALSE(views.startVMs.value); // "start_vms" never stored
    EXPECT_EQ(views.vms.delegate(), &controller->machineList());
    EXPECT_EQ(views.vms.rows, (QStringList{"Alpha", "beta", "zeta"}));
    // No row is chosen after load, which is why the make-selection prompt shows and the machine
    // controls stay hidden.
    EXPECT_EQ(views.vms.selectedRow(), -1);
    EXPECT_FALSE(views.makeSelection.hidden);
    EXPECT_TRUE(views.vmControls.hidden);

    ASSERT_NE(controller->editor().userDelay(), nullptr);
    // The stepper is made inside the placeholder exactly once during load.
    EXPECT_EQ(views.delayPlaceholder.built, 1);
    EXPECT_EQ(stepper().params.min, 0);
    EXPECT_EQ(stepper().params.max, 60);
    EXPECT_EQ(stepper().params.incr, 1);
    EXPECT_EQ(stepper().params.size, NumberStepperSpec::Size::Small);
    EXPECT_EQ(stepper().value(), 0);
    EXPECT_TRUE(controller->timer().isRunning());
}

TEST_F(WindowTest, WithoutUsersTheWindowShowsNothingToEdit) {
    // An empty output and one made only of blanks and line ends must both give no users.
    for (const char* output : {"", "  \n\t\n"}) {
        QFile users(sandbox.root() + "/users.txt");
        ASSERT_TRUE(users.open(QIODevice::WriteOnly | QIODevice::Truncate));
        users.write(output);
        users.close();
        // Each pass gets its own views and window, so nothing from the previous output carries
        // over.
        FakeWindow fresh;
        BrambletWindow window;
        window.setOutlets(fresh.outlets());
        window.windowDidLoad();
        ::settle(window);
        EXPECT_TRUE(fresh.users.items.isEmpty());
        // No user is selected at all, not merely an empty title.
        EXPECT_FALSE(fresh.users.selectedItemTitle());
        EXPECT_TRUE(fresh.vms.rows.isEmpty());
        EXPECT_FALSE(fresh.makeSelection.hidden);
        EXPECT_TRUE(fresh.vmControls.hidden);
        EXPECT_TRUE(fresh.userControls.title.isEmpty());
    }
}

TEST_F(WindowTest, RepeaterRefreshesEverySecondUntilTheWindowCloses) {
    load();
    // Nothing is installed, so each refresh disables the uninstall button.
    views.uninstall.enabled = true;
    QElapsedTimer clock;
    clock.start();
    // Waits for the first tick, bounded at 60 seconds so a stopped repeater fails the test instead
    // of hanging it.
    while (views.uninstall.enabled && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(views.uninstall.enabled);
    settle(); // no read of this tick left to answer after the close

    controller->windowWillClose();
    EXPECT_FALSE(controller->timer().isRunning());
    views.uninstall.enabled = true;
    // 1.3 seconds is longer than one period of the one-second repeater, so a tick still running
    // after the close would turn the button off.
    spinEventLoop(1300);
    EXPECT_TRUE(views.uninstall.enabled);
}

// Any proposed position, below or above, is pinned at 150, and the divider's grab area is an empty
// rectangle.
TEST(SplitViewTest, DividerStaysAt150AndCannotBeGrabbed) {
    for (double proposed : {0.0, 149.0, 151.0, 900.0})
        EXPECT_EQ(BrambletWindow::constrainSplitPosition(proposed, 0), 150.0);
    const QRectF rect = BrambletWindow::effectiveDividerRect(QRectF(150, 0, 1, 400), 0);
    EXPECT_EQ(rect, QRectF(0, 0, 0, 0));
}
