// SPDX-License-Identifier: GPL-3.0-or-later

// The real window layout driven by the controller against the simulated
// VirtualBox: what the administrator sees and can do with mouse and keys.

#include "ui/qt/MainWindow.h"
#include "OffscreenMain.h"
#include "autostart/AutostartConfig.h"
#include "testing/sandbox/TestSandbox.h"
#include "ui/BrambletWindow.h"
#include "ui/qt/LineList.h"
#include "ui/qt/NumberStepperWidget.h"
#include "ui/qt/SplitView.h"
#include "ui/qt/VMTableView.h"
#include "vbox/VBoxManage.h"

#include "ui_BrambletWindow.h"

#include <QFileInfo>
#include <QMessageBox>
#include <memory>

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void loadShowsTheLoggedInUsersMachines();
    void dividerStaysAt150InTheLayout();
    void clickShowsDetails();
    void windowSaysWhatItKnowsAtAGlance();
    void pendingEditHoldsTheSelectionUntilSaved();
    void stopTypeIsChosenForAMachineThatStarts();
    void saveOnLinuxSetsAnUnsetDatabasePath();
    void searchFiltersTheRows();
    void installSheetListsMachines();
    void keysSaveRevertAndFind();
    void closingStopsTheRefresh();
    void failedListShowsInPlaceOfTheTable();
    void userStartupDelayIsStoredAsSet();

private:
    void open();
    // Lets the controller's background reads arrive and be applied.
    void settle();
    void clickRow(int row);
    QString rowText(int row) const;

    const QString me = loginName();
    std::unique_ptr<TestSandbox> sandbox;
    std::unique_ptr<BrambletWindow> controller;
    std::unique_ptr<MainWindow> window;
};

void MainWindowTest::init() {
    sandbox = std::make_unique<TestSandbox>(QStringList{"zoe", me});
    QVERIFY(sandbox->isValid());
    QVERIFY(!sandbox->createVM(me, "Windows 10").isEmpty());
    QVERIFY(!sandbox->createVM(me, "Debian").isEmpty());
    QVERIFY(!sandbox->createVM("zoe", "Arch").isEmpty());
}

void MainWindowTest::cleanup() {
    window.reset(); // the window goes before its controller
    controller.reset();
    sandbox.reset();
}

void MainWindowTest::open() {
    controller = std::make_unique<BrambletWindow>();
    window = std::make_unique<MainWindow>(*controller);
    window->resize(760, 480);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    settle();
}

void MainWindowTest::settle() {
    QTRY_VERIFY_WITH_TIMEOUT(!controller->isReading(), 20000);
    // And the layout the answer asked for (a box it showed) is done, as it is
    // on screen before anyone can click there. Each level of nested layouts
    // asks the one above it with an event of its own.
    for (int level = 0; level < 8; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void MainWindowTest::clickRow(int row) {
    VMTableView* table = window->vmTable();
    const QRect cell = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    settle();
}

QString MainWindowTest::rowText(int row) const {
    const QAbstractItemModel* model = window->vmTable()->model();
    return model->data(model->index(row, 0)).toString();
}

void MainWindowTest::loadShowsTheLoggedInUsersMachines() {
    open();
    Ui::BrambletWindow& ui = window->form();
    QStringList users;
    for (int i = 0; i < ui.m_users->count(); ++i)
        users << ui.m_users->itemText(i);
    QStringList sorted{"zoe", me};
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(users, sorted);
    QCOMPARE(ui.m_users->currentText(), me);
    QCOMPARE(ui.m_user_controls->title(), "User: " + me);

    QCOMPARE(window->vmTable()->model()->rowCount(), 2);
    QCOMPARE(rowText(0), QString("Debian"));
    QCOMPARE(rowText(1), QString("Windows 10"));
    QVERIFY(ui.m_make_selection->isVisible());
    QVERIFY(!ui.m_vm_controls->isVisible());
    QVERIFY(controller->timer().isRunning());
    auto* stepper = ui.m_ph_user_delay->findChild<NumberStepperWidget*>();
    QVERIFY(stepper);
    QCOMPARE(stepper->minimum(), 0);
    QCOMPARE(stepper->maximum(), 60);

    // Choosing the other user in the pop-up lists that user's machines.
    const int zoe = ui.m_users->findText("zoe");
    ui.m_users->setCurrentIndex(zoe);
    emit ui.m_users->activated(zoe);
    settle();
    QCOMPARE(window->vmTable()->model()->rowCount(), 1);
    QCOMPARE(rowText(0), QString("Arch"));
    QCOMPARE(ui.m_user_controls->title(), QString("User: zoe"));
}

void MainWindowTest::dividerStaysAt150InTheLayout() {
    open();
    SplitView* split = window->splitView();
    QCOMPARE(split->sizes().first(), 150);
    QVERIFY(!split->isDividerInteractive(0));

    QSplitterHandle* divider = split->handle(1);
    const QPoint grip = divider->rect().center();
    QTest::mousePress(divider, Qt::LeftButton, {}, grip);
    QTest::mouseMove(divider, grip + QPoint(200, 0));
    QTest::mouseRelease(divider, Qt::LeftButton, {}, grip + QPoint(200, 0));
    QCOMPARE(split->sizes().first(), 150);

    window->resize(1100, 600);
    QTRY_COMPARE_WITH_TIMEOUT(
        split->width(), 1100 - 2 * window->centralWidget()->layout()->contentsMargins().left(),
        kEventWait);
    QCOMPARE(split->sizes().first(), 150);
}

void MainWindowTest::clickShowsDetails() {
    open();
    Ui::BrambletWindow& ui = window->form();
    clickRow(1);
    QCOMPARE(window->vmTable()->selectedRow(), 1);
    QVERIFY(!ui.m_make_selection->isVisible());
    QVERIFY(ui.m_vm_controls->isVisible());
    QCOMPARE(ui.m_selected_vm->text(), QString("Windows 10"));
    QCOMPARE(ui.m_vm_state->text(), QString("Powered off"));
    QVERIFY(ui.m_vm_uuid->text().size() == 36);
    QVERIFY(ui.m_vm_config->text().startsWith('"'));
    QVERIFY(ui.m_start_at_boot->isEnabled()); // a stopped machine may be edited
    QVERIFY(!ui.m_save_vm_config->isEnabled());
}

// The install line, the refused-user warning and the reason beside greyed
// controls are on screen where the administrator looks, as plain text.
void MainWindowTest::windowSaysWhatItKnowsAtAGlance() {
    sandbox->setAutostart(me, "Debian", true, 0); // the default policy denies
    open();
    Ui::BrambletWindow& ui = window->form();
    QTRY_COMPARE_WITH_TIMEOUT(ui.m_install_state->text(), QString("Not installed"), kEventWait);
    QVERIFY(ui.m_install_state->isVisible());
    QCOMPARE(ui.m_install_state->textFormat(), Qt::PlainText);

    clickRow(0); // Debian, set to start
    QTRY_VERIFY_WITH_TIMEOUT(ui.m_vm_warnings->isVisible(), kEventWait);
    QVERIFY(ui.m_vm_warnings->text().contains(me));
    QCOMPARE(ui.m_vm_warnings->textFormat(), Qt::PlainText);
    QVERIFY(ui.m_vm_warnings->wordWrap());
    QVERIFY(!ui.m_locked_reason->isVisible()); // stopped: nothing greyed

    sandbox->setState(me, "Debian", "running");
    controller->refreshDetails();
    settle();
    QTRY_VERIFY_WITH_TIMEOUT(ui.m_locked_reason->isVisible(), kEventWait);
    QCOMPARE(ui.m_locked_reason->text(), QString("Stop the machine to change these"));
    QVERIFY(!ui.m_start_at_boot->isEnabled());
    QCOMPARE(ui.m_vm_state->text(), QString("Running"));
    // Beside the controls it explains, inside the machine's box.
    QVERIFY(ui.m_vm_controls->isAncestorOf(ui.m_locked_reason));
    QVERIFY(ui.m_vm_controls->isAncestorOf(ui.m_vm_warnings));
}

void MainWindowTest::stopTypeIsChosenForAMachineThatStarts() {
    open();
    Ui::BrambletWindow& ui = window->form();
    clickRow(0);
    QCOMPARE(ui.m_stop_type->count(), 4);
    QCOMPARE(ui.m_stop_type->currentText(), QString("ACPI shutdown (acpishutdown)"));
    QVERIFY(!ui.m_stop_type->isEnabled()); // Debian does not start at boot
    QTest::mouseClick(ui.m_start_at_boot, Qt::LeftButton, {},
                      QPoint(6, ui.m_start_at_boot->height() / 2));
    QVERIFY(ui.m_stop_type->isEnabled());

    const int saveState = ui.m_stop_type->findText("Save state (savestate)");
    QVERIFY(saveState >= 0);
    ui.m_stop_type->setCurrentIndex(saveState);
    emit ui.m_stop_type->activated(saveState);
    QTest::mouseClick(ui.m_save_vm_config, Qt::LeftButton);
    settle();
    const QString info = sandbox->vbox(me, {"showvminfo", "Debian", "--machinereadable"});
    QVERIFY2(info.contains("autostop-type=\"savestate\""), qPrintable(info));
    QVERIFY(!ui.m_save_vm_config->isEnabled());
}

// VirtualBox for Linux refuses autostart without a database path: Save sets
// one the user can write, and the status line tells where.
void MainWindowTest::saveOnLinuxSetsAnUnsetDatabasePath() {
    sandbox.reset(); // the macOS sandbox goes before the Linux one takes its place
    sandbox = std::make_unique<TestSandbox>(QStringList{"zoe", me}, "linux");
    QVERIFY(!sandbox->createVM(me, "Debian").isEmpty());
    QCOMPARE(sandbox->databasePath(me), QString());
    open();
    Ui::BrambletWindow& ui = window->form();
    clickRow(0);
    QTest::mouseClick(ui.m_start_at_boot, Qt::LeftButton, {},
                      QPoint(6, ui.m_start_at_boot->height() / 2));
    QTest::mouseClick(ui.m_save_vm_config, Qt::LeftButton);
    settle();
    QTRY_VERIFY_WITH_TIMEOUT(!ui.m_save_vm_config->isEnabled(), kEventWait);
    QVERIFY(!window->findChild<QMessageBox*>()); // no failure to show
    const QString path = sandbox->databasePath(me);
    QCOMPARE(path, sandbox->userHome(me) + "/.config/VirtualBox/autostartdb");
    QVERIFY(QFileInfo(path).isDir() && QFileInfo(path).isWritable());
    QVERIFY2(ui.m_status->text().contains(path), qPrintable(ui.m_status->text()));
    const QString info = sandbox->vbox(me, {"showvminfo", "Debian", "--machinereadable"});
    QVERIFY2(info.contains("autostart-enabled=\"on\""), qPrintable(info));
}

void MainWindowTest::pendingEditHoldsTheSelectionUntilSaved() {
    open();
    Ui::BrambletWindow& ui = window->form();
    clickRow(0);
    // On the box itself, at the left end of the (wide) checkbox.
    QTest::mouseClick(ui.m_start_at_boot, Qt::LeftButton, {},
                      QPoint(6, ui.m_start_at_boot->height() / 2));
    QVERIFY(ui.m_start_at_boot->isChecked());
    QVERIFY(ui.m_save_vm_config->isEnabled()); // at once, not at the next second
    QVERIFY(ui.m_revert_vmconfig->isEnabled());

    clickRow(1); // refused: Debian has an unsaved edit
    QCOMPARE(window->vmTable()->selectedRow(), 0);
    QCOMPARE(ui.m_selected_vm->text(), QString("Debian"));

    QTest::mouseClick(ui.m_save_vm_config, Qt::LeftButton);
    QVERIFY(!ui.m_start_at_boot->isEnabled()); // while VirtualBox is written
    settle();
    const QString info = sandbox->vbox(me, {"showvminfo", "Debian", "--machinereadable"});
    QVERIFY2(info.contains("autostart-enabled=\"on\""), qPrintable(info));
    QVERIFY(!ui.m_save_vm_config->isEnabled());

    clickRow(1);
    QCOMPARE(window->vmTable()->selectedRow(), 1);
    QCOMPARE(ui.m_selected_vm->text(), QString("Windows 10"));
}

void MainWindowTest::searchFiltersTheRows() {
    open();
    Ui::BrambletWindow& ui = window->form();
    // Given its clear button once the first frame is up.
    QTRY_VERIFY_WITH_TIMEOUT(ui.m_search->isClearButtonEnabled(), kEventWait);
    QTest::keyClicks(ui.m_search, "WIN");
    QCOMPARE(window->vmTable()->model()->rowCount(), 1);
    QCOMPARE(rowText(0), QString("Windows 10"));
    ui.m_search->clear(); // the clear button
    QCOMPARE(window->vmTable()->model()->rowCount(), 2);
}

void MainWindowTest::installSheetListsMachines() {
    sandbox->vbox(me, {"modifyvm", "Debian", "--autostart-enabled", "on"});
    sandbox->vbox("zoe", {"modifyvm", "Arch", "--autostart-enabled", "on"});
    {
        AutostartConfig policy; // the sheet lists what the boot service will start
        policy.m_default_policy = true;
        QVERIFY(policy.save());
    }
    open();
    QTest::mouseClick(window->form().m_install, Qt::LeftButton);
    QMessageBox* sheet = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((sheet = window->findChild<QMessageBox*>()) && sheet->isVisible(),
                             kEventWait);
    QCOMPARE(sheet->text(), QString("VMs to be started at boot"));
    auto* names = sheet->findChild<LineList*>();
    QVERIFY(names && names->isVisible());
    // One line per machine with its owner, users in pop-up order.
    const QStringList mine{me + " — Debian"}, zoes{"zoe — Arch"};
    QCOMPARE(names->lines(), me < QString("zoe") ? mine + zoes : zoes + mine);

    QTest::keyClick(sheet, Qt::Key_Escape); // Cancel: nothing installed
    QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<QMessageBox*>(), kEventWait);
    QVERIFY(!controller->autostartConfig().isInstalled());
}

// Return saves and Escape reverts a pending edit from the control that has
// the focus; without one they change nothing. The Find key goes to the search.
void MainWindowTest::keysSaveRevertAndFind() {
    open();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    Ui::BrambletWindow& ui = window->form();
    clickRow(0);
    QVERIFY(ui.m_vm_controls->isVisible());
    const auto stored = [&] {
        return sandbox->vbox(me, {"showvminfo", "Debian", "--machinereadable"});
    };

    QTest::keyClick(window->vmTable(), Qt::Key_Return); // nothing to save
    QVERIFY(stored().contains("autostart-enabled=\"off\""));

    ui.m_start_at_boot->click();
    QVERIFY(ui.m_revert_vmconfig->isEnabled());
    QTest::keyClick(ui.m_start_at_boot, Qt::Key_Escape);
    QVERIFY(!ui.m_start_at_boot->isChecked());
    QVERIFY(!ui.m_save_vm_config->isEnabled());
    QVERIFY(stored().contains("autostart-enabled=\"off\""));

    ui.m_start_at_boot->click();
    QTest::keyClick(window->vmTable(), Qt::Key_Return);
    settle();
    QVERIFY2(stored().contains("autostart-enabled=\"on\""), qPrintable(stored()));
    QVERIFY(!ui.m_save_vm_config->isEnabled());

    // A delay typed into the stepper and confirmed with Return is saved too.
    auto* stepper = ui.m_ph_user_delay->findChild<NumberStepperWidget*>();
    QVERIFY(stepper);
    stepper->setFocus();
    stepper->selectAll();
    QTest::keyClicks(stepper, "17");
    QTest::keyClick(stepper, Qt::Key_Return);
    settle();
    QVERIFY2(stored().contains("autostart-delay=17"), qPrintable(stored()));

    ui.m_vms->setFocus();
    QTest::keySequence(window.get(), QKeySequence::Find);
    QTRY_VERIFY_WITH_TIMEOUT(ui.m_search->hasFocus(), kEventWait);
    QTest::keyClicks(ui.m_search, "win");
    QCOMPARE(window->vmTable()->model()->rowCount(), 1);
}

void MainWindowTest::closingStopsTheRefresh() {
    open();
    QVERIFY(controller->timer().isRunning());
    window->close();
    QVERIFY(!controller->timer().isRunning());
}

void MainWindowTest::failedListShowsInPlaceOfTheTable() {
    open();
    Ui::BrambletWindow& ui = window->form();
    QVERIFY(window->vmTable()->isVisible());
    QVERIFY(!ui.m_list_error->isVisible());

    QVERIFY(writeFile(sandbox->userHome("zoe") + "/.vboxsim/simfail", "error"));
    const int zoe = ui.m_users->findText("zoe");
    ui.m_users->setCurrentIndex(zoe);
    emit ui.m_users->activated(zoe);
    settle();
    QVERIFY(!window->vmTable()->isVisible());
    QVERIFY(ui.m_list_error->isVisible());
    QVERIFY2(ui.m_list_error->text().contains("'zoe'"), qPrintable(ui.m_list_error->text()));
    QVERIFY(ui.m_list_error->text().contains("Failed to create the VirtualBox object!"));

    const int mine = ui.m_users->findText(me);
    ui.m_users->setCurrentIndex(mine);
    emit ui.m_users->activated(mine);
    settle();
    QVERIFY(window->vmTable()->isVisible());
    QVERIFY(!ui.m_list_error->isVisible());
    QCOMPARE(window->vmTable()->model()->rowCount(), 2);
}

// The startup delay beside the permission: ticking stores the stepper's value,
// a typed number is stored when its entry ends, unticking removes it again.
void MainWindowTest::userStartupDelayIsStoredAsSet() {
    open();
    Ui::BrambletWindow& ui = window->form();
    auto* seconds = ui.m_ph_user_startup_delay->findChild<NumberStepperWidget*>();
    QVERIFY(seconds);
    QCOMPARE(seconds->maximum(), 3600);
    QVERIFY(!ui.m_user_startup_delay_set->isChecked());
    QVERIFY(!seconds->isEnabled());

    QTest::mouseClick(ui.m_user_startup_delay_set, Qt::LeftButton, {},
                      QPoint(6, ui.m_user_startup_delay_set->height() / 2));
    QCOMPARE(AutostartConfig().m_users.value(me).startup_delay, 0);
    QVERIFY(seconds->isEnabled());
    seconds->setFocus();
    seconds->selectAll();
    QTest::keyClicks(seconds, "90");
    QCOMPARE(AutostartConfig().m_users.value(me).startup_delay, 0);
    QTest::keyClick(seconds, Qt::Key_Return);
    QCOMPARE(AutostartConfig().m_users.value(me).startup_delay, 90);
    QVERIFY(AutostartConfig().renderConfig().contains("\tstartup_delay = 90\n"));

    QTest::mouseClick(ui.m_user_startup_delay_set, Qt::LeftButton, {},
                      QPoint(6, ui.m_user_startup_delay_set->height() / 2));
    QVERIFY(!AutostartConfig().m_users.contains(me));
    QVERIFY(!seconds->isEnabled());
}

WIDGETS_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
