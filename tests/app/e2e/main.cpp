// SPDX-License-Identifier: GPL-3.0-or-later

#include "XvfbDisplay.h"

#include <QApplication>
#include <QByteArray>
#include <cstdio>
#include <gtest/gtest.h>

// The end-to-end tests drive the real window on a virtual X display of their
// own. Without Xvfb they are skipped.
int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || QByteArray(argv[i]) == "--gtest_list_tests";
    XvfbDisplay display;
    if (listing) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (display.start()) {
        qputenv("DISPLAY", display.name().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        std::fprintf(stderr, "Xvfb could not be started (%s); the end-to-end tests are skipped.\n",
                     qPrintable(display.problem()));
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("BRAMBLET_E2E_SKIP", display.problem().toLocal8Bit());
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    display.stop();
    return result;
}
