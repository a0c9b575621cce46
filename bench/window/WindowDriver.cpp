// SPDX-License-Identifier: GPL-3.0-or-later

// The real window driven as an administrator would, for bench/window.sh and
// bench/gather.sh: once the first list is shown, it switches to BENCH_USER
// (when given), selects the machine BENCH_SELECT (when given), and then either
// keeps it selected for BENCH_SECONDS while the window refreshes it, or, with
// BENCH_INSTALL=1, presses Install and waits for the confirmation sheet. With
// neither, it ends at the first paint.

#include "EventLoopProbe.h"

#include "ui/qt/MainWindow.h"
#include "ui/qt/ProgressSheet.h"
#include "ui/qt/VMTableView.h"

#include "ui_BrambletWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <memory>

namespace {

// Cast to int in the timeout error: List 0, Select 1, Details 2, Keep 3, Install 4.
enum class Phase { List, Select, Details, Keep, Install, Done };

struct Drive {
    explicit Drive(EventLoopProbe& probe) : probe(probe) {}

    EventLoopProbe& probe;
    QString user = qEnvironmentVariable("BENCH_USER");
    QString machine = qEnvironmentVariable("BENCH_SELECT");
    bool install = qEnvironmentVariable("BENCH_INSTALL") == QLatin1String("1");
    // BENCH_TIMEOUT is in seconds. If it is unset or not a number this gives 0, which driveWindow
    // replaces with 300,000 ms.
    double timeoutMs = 1000.0 * qEnvironmentVariableIntValue("BENCH_TIMEOUT");
    Phase phase = Phase::List;
    bool switched = false;
    bool progressSeen = false;
    QElapsedTimer inPhase;
    QElapsedTimer installing;

    // Restarting the phase timer makes the timeout apply to each phase on its own.
    void enter(Phase next) {
        phase = next;
        inPhase.restart();
    }

    // Marks Done so that later ticks do nothing after the failing finish.
    void fail(const QString& why) {
        probe.report(QStringLiteral("error"), why);
        probe.finish(1);
        phase = Phase::Done;
    }

    // The first top-level MainWindow, or null before one exists; tick then waits.
    static MainWindow* window() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* main = qobject_cast<MainWindow*>(widget))
                return main;
        return nullptr;
    }

    void tick() {
        if (phase == Phase::Done)
            return;
        // With neither a machine nor an install the driver only ends at the first paint, so
        // BENCH_USER alone has no effect.
        if (!install && machine.isEmpty()) { // first paint only
            if (probe.painted()) {
                probe.finish(0);
                phase = Phase::Done;
            }
            return;
        }
        if (!inPhase.isValid())
            inPhase.start();
        // Keep is exempt because it lasts BENCH_SECONDS, which may be longer than the timeout.
        if (timeoutMs > 0 && inPhase.elapsed() > timeoutMs && phase != Phase::Keep)
            return fail(QStringLiteral("timed out waiting in phase %1").arg(int(phase)));
        MainWindow* main = window();
        if (!main)
            return;
        Ui::BrambletWindow& form = main->form();
        VMTableView* table = main->vmTable();
        switch (phase) {
        case Phase::List:
            if (table->model()->rowCount() == 0)
                return;
            // switched keeps list_shown_ms from being reported again when List runs once more
            // after the user switch.
            if (!switched)
                probe.report(QStringLiteral("list_shown_ms"), probe.msSinceLaunch());
            if (!user.isEmpty() && !switched && form.m_users->currentText() != user) {
                const int index = form.m_users->findText(user);
                if (index < 0)
                    return fail(QStringLiteral("no user ") + user);
                switched = true;
                form.m_users->setCurrentIndex(index);
                // Emitted by hand because setCurrentIndex alone does not emit activated, which Qt
                // sends only for a user's choice.
                emit form.m_users->activated(index); // as a choice in the pop-up
                return;
            }
            // With no machine to select but an install asked for, the driver goes straight to
            // pressing Install.
            enter(machine.isEmpty() ? Phase::Install : Phase::Select);
            if (phase == Phase::Install)
                pressInstall(main);
            return;
        case Phase::Select:
            // The first row whose column-0 text equals the name exactly.
            for (int row = 0; row < table->model()->rowCount(); ++row)
                if (table->model()->data(table->model()->index(row, 0)).toString() == machine) {
                    table->selectRow(row); // as a click on the row does
                    return enter(Phase::Details);
                }
            return fail(QStringLiteral("no machine ") + machine);
        case Phase::Details:
            // Waits until the details show this machine and the controls are visible.
            if (form.m_selected_vm->text() != machine || !form.m_vm_controls->isVisible())
                return;
            probe.report(QStringLiteral("details_shown_ms"), probe.msSinceLaunch());
            if (install) {
                enter(Phase::Install);
                return pressInstall(main);
            }
            enter(Phase::Keep);
            probe.startMeasuring();
            return;
        case Phase::Keep:
            if (probe.measuredSeconds() < probe.measureSeconds())
                return;
            probe.report(QStringLiteral("state_text"), form.m_vm_state->text());
            probe.stopMeasuring();
            probe.finish(0);
            phase = Phase::Done;
            return;
        case Phase::Install: {
            // progressSeen latches true once the progress dialog is visible on any tick. A dialog
            // shown and hidden between two ticks goes unseen.
            if (QDialog* progress = main->progressSheet()->dialog())
                progressSeen = progressSeen || progress->isVisible();
            QMessageBox* sheet = nullptr;
            // If several message boxes are visible, the last one found is taken.
            for (QMessageBox* box : main->findChildren<QMessageBox*>())
                if (box->isVisible())
                    sheet = box;
            if (!sheet)
                return;
            // Seconds from the click in pressInstall to the sheet, accurate to one tick.
            probe.report(QStringLiteral("gather_s"), installing.elapsed() / 1000.0);
            probe.stopMeasuring();
            probe.report(QStringLiteral("progress_shown"), progressSeen ? 1.0 : 0.0);
            probe.report(QStringLiteral("sheet_title"), sheet->text());
            probe.finish(0);
            phase = Phase::Done;
            return;
        }
        case Phase::Done:
            return;
        }
    }

    void pressInstall(MainWindow* main) {
        // Measuring starts before the click, so the click's own work counts as a stall.
        probe.startMeasuring();
        installing.start();
        main->form().m_install->click();
    }
};

} // namespace

void driveWindow(EventLoopProbe& probe) {
    // The tick lambda shares ownership, so the Drive lives as long as the probe keeps that
    // function.
    auto drive = std::make_shared<Drive>(probe);
    if (drive->timeoutMs <= 0)
        drive->timeoutMs = 300000;
    probe.setTick([drive] { drive->tick(); });
}
