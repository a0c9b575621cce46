// SPDX-License-Identifier: GPL-3.0-or-later

// Saves a picture of the main window as the controller fills it, or of the
// install confirmation sheet. Not a test: screenshot.sh runs it in a sandbox
// with simulated machines.
//
//   window_screenshot <out.png> [machine to select]
//   window_screenshot --sheet <out.png>
//
// The machines are read in the background, so it waits for what it shows:
// the list, then the selected machine's details, or the sheet after Install.

#include "ui/BrambletWindow.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/VMTableView.h"

#include "ui_BrambletWindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

// Runs `then` once `ready` holds, checking every few milliseconds; gives up
// with a message after ten seconds.
void when(QObject* context, std::function<bool()> ready, std::function<void()> then,
          const char* what, QDeadlineTimer deadline = QDeadlineTimer(10000)) {
    if (ready()) {
        then();
        return;
    }
    if (deadline.hasExpired()) {
        std::fprintf(stderr, "window_screenshot: gave up waiting for %s\n", what);
        QCoreApplication::exit(1);
        return;
    }
    QTimer::singleShot(10, context, [=] { when(context, ready, then, what, deadline); });
}

QMessageBox* shownSheet(const QWidget& window) {
    for (QMessageBox* box : window.findChildren<QMessageBox*>())
        if (box->isVisible())
            return box;
    return nullptr;
}

// Saves the widget's picture once the event loop has drawn what is pending.
void save(QWidget* widget, const QString& out) {
    QTimer::singleShot(50, widget, [widget, out] {
        if (!widget->grab().save(out)) {
            std::fprintf(stderr, "window_screenshot: cannot write %s\n", qPrintable(out));
            QCoreApplication::exit(1);
            return;
        }
        QCoreApplication::exit(0);
    });
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const bool sheet = arguments.value(0) == QLatin1String("--sheet");
    const QString out = arguments.value(sheet ? 1 : 0);
    const QString machine = sheet ? QString() : arguments.value(1);
    if (out.isEmpty()) {
        std::fprintf(stderr,
                     "usage: %s <out.png> [machine to select]\n"
                     "       %s --sheet <out.png>\n",
                     argv[0], argv[0]);
        return 2;
    }

    BrambletWindow controller;
    MainWindow window(controller);
    window.resize(760, 560); // the window's own default height
    window.show();

    VMTableView* table = window.vmTable();
    const auto listShown = [table] { return table->model()->rowCount() > 0; };
    if (sheet) {
        when(
            &window, listShown,
            [&] {
                window.form().m_install->click();
                when(
                    &window, [&] { return shownSheet(window) != nullptr; },
                    [&] { save(shownSheet(window), out); }, "the install sheet",
                    QDeadlineTimer(60000));
            },
            "the machine list");
    } else {
        when(
            &window, listShown,
            [&] {
                // Select the machine the way the administrator would.
                for (int row = 0; row < table->model()->rowCount(); ++row)
                    if (table->model()->data(table->model()->index(row, 0)).toString() == machine)
                        table->selectRow(row);
                const auto detailsShown = [&] {
                    return machine.isEmpty() || (window.form().m_selected_vm->text() == machine &&
                                                 window.form().m_vm_controls->isVisible());
                };
                when(
                    &window, detailsShown, [&] { save(&window, out); }, "the machine's details");
            },
            "the machine list");
    }
    const int status = app.exec();
    window.close();
    return status;
}
