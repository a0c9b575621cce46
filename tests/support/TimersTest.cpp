// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/Timers.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

// An action may stop its own repeater (a one-shot check, a window closing from
// within the tick): what it captured must live until it returns, and it must
// not run again.
TEST(Repeater, ActionThatStopsItsRepeaterKeepsItsCapturesAndRunsNoMore) {
    int argc = 1;
    char name[] = "support_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    // Checked through statics, never through the action's own captures, which
    // the fault this test looks for would destroy.
    static Repeater* repeater = nullptr;
    static std::weak_ptr<int> watch;
    static int runs = 0;
    static bool capturesAliveAfterStop = false;
    Repeater stopping(QStringLiteral("test.stop-from-inside"));
    repeater = &stopping;
    auto token = std::make_shared<int>(0);
    watch = token;
    stopping.start(0.001, [token] {
        runs += ++*token;
        repeater->stop();
        capturesAliveAfterStop = !watch.expired();
    });
    token.reset(); // the action's capture now holds the only reference
    QTimer::singleShot(100, &app, &QCoreApplication::quit);
    app.exec();

    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(capturesAliveAfterStop);
    EXPECT_FALSE(stopping.isRunning());
    EXPECT_TRUE(watch.expired()) << "the stopped repeater lets its action go";
}
