// SPDX-License-Identifier: GPL-3.0-or-later

// The main window's form alone, as Qt builds and draws it from its layout
// file (no controller, no menu, nothing read), for telling in
// bench/window.sh what the program's start-up adds to what drawing this
// form costs in Qt. The probe ends it at its first paint.

#include "EventLoopProbe.h"

#include "ui_BrambletWindow.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    Ui::BrambletWindow form;
    form.setupUi(&window);
    window.show();
    return app.exec();
}
