#pragma once

#include <QApplication>
#include <QTest>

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
