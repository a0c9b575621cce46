// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QApplication>
#include <QTest>

// How long a test waits for an event the window makes (a read answered, a
// sheet shown): it goes on as soon as the event comes, so only a fault costs
// the whole wait, and a loaded machine never does.
constexpr int kEventWait = 60000;

// A Qt Test main that runs on the offscreen platform unless a display
// platform was chosen explicitly, so the tests need no X server.
#define WIDGETS_TEST_MAIN(TestClass)                                                               \
    int main(int argc, char** argv) {                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
