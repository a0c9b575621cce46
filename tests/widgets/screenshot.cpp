// Saves a picture of the main window as the controller fills it. Not a test:
// screenshot.sh runs it in a sandbox with simulated machines.
//
//   window_screenshot <out.png> [machine to select]

#include "ui/BrambletWindow.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/VMTableView.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out.png> [machine to select]\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString machine = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    BrambletWindow controller;
    MainWindow window(controller);
    window.resize(760, 440);
    window.show();

    int status = 1;
    QTimer::singleShot(300, &window, [&] {
        // Select the machine the way the administrator would.
        VMTableView* table = window.vmTable();
        for (int row = 0; row < table->model()->rowCount(); ++row)
            if (table->model()->data(table->model()->index(row, 0)).toString() == machine)
                table->selectRow(row);
        controller.refreshDetails();
        QTimer::singleShot(300, &window, [&] {
            status = window.grab().save(out) ? 0 : 1;
            if (status != 0)
                std::fprintf(stderr, "cannot write %s\n", argv[1]);
            window.close();
            app.quit();
        });
    });
    app.exec();
    return status;
}
