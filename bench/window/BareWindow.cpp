// SPDX-License-Identifier: GPL-3.0-or-later

// A bare Qt window of the main window's default size, for comparing the time
// to first paint (bench/window.sh); with --text it shows one line of text, so
// that it, too, loads the fonts before it can draw. The probe ends it at its
// first paint.

#include "EventLoopProbe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(720, 480); // the main window's size in its layout
    if (app.arguments().contains(QStringLiteral("--text")))
        window.setCentralWidget(new QLabel(QStringLiteral("A line of text"), &window));
    window.show();
    return app.exec();
}
