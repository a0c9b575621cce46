// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/qt/MainWindow.h"

#include "ui/BrambletWindow.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/NumberStepperWidget.h"
#include "ui/qt/ProgressSheet.h"
#include "ui/qt/SplitView.h"
#include "ui/qt/TextSize.h"
#include "ui/qt/VMTableView.h"

#include "ui_BrambletWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QShortcut>
#include <QTimer>

MainWindow::MainWindow(BrambletWindow& controller, QWidget* parent)
    : QMainWindow(parent), m_controller(controller), m_ui(std::make_unique<Ui::BrambletWindow>()) {
    // The form is built first; every adapter and connection below needs its widgets.
    m_ui->setupUi(this);

    // The list pane keeps its width when the window grows; the controller
    // decides where the divider sits and that it cannot be dragged.
    m_ui->splitView->setStretchFactor(0, 0);
    // The list pane has stretch 0 and the other pane 1, so any width the window gains goes only to
    // the second pane.
    m_ui->splitView->setStretchFactor(1, 1);
    // Where the divider may sit, and the area in which it reacts, come from the controller's
    // static functions, not from the split view.
    m_ui->splitView->setConstrainPosition(&BrambletWindow::constrainSplitPosition);
    m_ui->splitView->setEffectiveRect(&BrambletWindow::effectiveDividerRect);
    // The status line keeps its line while empty: a message coming or going
    // must not move the controls above it under the administrator's mouse.
    m_ui->m_status->setMinimumHeight(m_ui->m_status->fontMetrics().lineSpacing());

    setOutlets();
    connectActions();
    // Runs last, so the controller can reach every outlet when it loads, and its actions are
    // already connected.
    m_controller.windowDidLoad();
}

MainWindow::~MainWindow() {
    // Routed through notifyClosed, so windowWillClose runs once whether the window was closed
    // before destruction or not.
    notifyClosed();
    // The controller may live on; it must not reach the controls any more.
    m_ui->m_vms->setDelegate(nullptr);
    m_controller.setOutlets({});
}

void MainWindow::setOutlets() {
    // Each adapter is owned by the window; the controller gets only raw pointers, which stay valid
    // until the destructor clears them. The table and the two placeholder widgets are passed to it
    // as they are.
    m_search = std::make_unique<QtSearchField>(m_ui->m_search);
    m_default_policy = std::make_unique<QtCheckbox>(m_ui->m_default_policy);
    m_users = std::make_unique<QtPopUpButton>(m_ui->m_users);
    m_user_controls = std::make_unique<QtBox>(m_ui->m_user_controls);
    m_user_allowed = std::make_unique<QtPopUpButton>(m_ui->m_user_allowed);
    m_user_startup_delay_set = std::make_unique<QtCheckbox>(m_ui->m_user_startup_delay_set);
    m_vm_controls = std::make_unique<QtBox>(m_ui->m_vm_controls);
    m_selected_vm = std::make_unique<QtTextField>(m_ui->m_selected_vm);
    m_vm_uuid = std::make_unique<QtTextField>(m_ui->m_vm_uuid);
    m_vm_state = std::make_unique<QtTextField>(m_ui->m_vm_state);
    m_vm_config = std::make_unique<QtTextField>(m_ui->m_vm_config);
    m_label_delay = std::make_unique<QtTextField>(m_ui->m_label_delay);
    m_start_at_boot = std::make_unique<QtCheckbox>(m_ui->m_start_at_boot);
    m_stop_type = std::make_unique<QtPopUpButton>(m_ui->m_stop_type);
    m_revert_vmconfig = std::make_unique<QtButton>(m_ui->m_revert_vmconfig);
    m_save_vm_config = std::make_unique<QtButton>(m_ui->m_save_vm_config);
    m_make_selection = std::make_unique<QtTextField>(m_ui->m_make_selection);
    m_vm_error = std::make_unique<QtTextField>(m_ui->m_vm_error);
    m_vm_warnings = std::make_unique<QtTextField>(m_ui->m_vm_warnings);
    m_locked_reason = std::make_unique<QtTextField>(m_ui->m_locked_reason);
    // The error panel turns the list stack between the table (m_vms) and the error page.
    m_list_error = std::make_unique<QtErrorPanel>(m_ui->m_list_pages, m_ui->m_vms,
                                                  m_ui->m_list_error_page, m_ui->m_list_error);
    m_start_vms = std::make_unique<QtCheckbox>(m_ui->m_start_vms);
    m_install = std::make_unique<QtButton>(m_ui->m_install);
    m_uninstall = std::make_unique<QtButton>(m_ui->m_uninstall);
    m_install_state = std::make_unique<QtTextField>(m_ui->m_install_state);
    m_status = std::make_unique<QtTextField>(m_ui->m_status);
    m_progress = std::make_unique<ProgressSheet>(this);

    BrambletWindowOutlets outlets;
    outlets.m_window = this;
    outlets.m_search = m_search.get();
    outlets.m_vms = m_ui->m_vms;
    outlets.m_default_policy = m_default_policy.get();
    outlets.m_users = m_users.get();
    outlets.m_user_controls = m_user_controls.get();
    outlets.m_user_allowed = m_user_allowed.get();
    outlets.m_user_startup_delay_set = m_user_startup_delay_set.get();
    outlets.m_ph_user_startup_delay = m_ui->m_ph_user_startup_delay;
    outlets.m_vm_controls = m_vm_controls.get();
    outlets.m_selected_vm = m_selected_vm.get();
    outlets.m_vm_uuid = m_vm_uuid.get();
    outlets.m_vm_state = m_vm_state.get();
    outlets.m_vm_config = m_vm_config.get();
    outlets.m_label_delay = m_label_delay.get();
    outlets.m_ph_user_delay = m_ui->m_ph_user_delay;
    outlets.m_start_at_boot = m_start_at_boot.get();
    outlets.m_stop_type = m_stop_type.get();
    outlets.m_revert_vmconfig = m_revert_vmconfig.get();
    outlets.m_save_vm_config = m_save_vm_config.get();
    outlets.m_make_selection = m_make_selection.get();
    outlets.m_vm_error = m_vm_error.get();
    outlets.m_vm_warnings = m_vm_warnings.get();
    outlets.m_locked_reason = m_locked_reason.get();
    outlets.m_list_error = m_list_error.get();
    outlets.m_start_vms = m_start_vms.get();
    outlets.m_install = m_install.get();
    outlets.m_uninstall = m_uninstall.get();
    outlets.m_install_state = m_install_state.get();
    outlets.m_status = m_status.get();
    outlets.m_progress = m_progress.get();
    m_controller.setOutlets(outlets);
}

void MainWindow::connectActions() {
    // The lambdas capture these sub-controller pointers once. Each connection uses this window as
    // its context, so it ends when the window is destroyed.
    UserPolicyController* users = &m_controller.users();
    MachineListController* list = &m_controller.machineList();
    MachineEditor* editor = &m_controller.editor();
    SaveController* saver = &m_controller.saver();
    InstallController* installer = &m_controller.installer();
    // Only signals the administrator causes: a setter of the controller never
    // comes back as an action (clicked and activated are not emitted by
    // setChecked or setCurrentIndex). The search field filters as one types.
    connect(m_ui->m_search, &QLineEdit::textChanged, this, [list] { list->changedSearchFilter(); });
    connect(m_ui->m_users, &QComboBox::activated, this, [users] { users->userChanged(); });
    connect(m_ui->m_refresh_users, &QPushButton::clicked, this, [users] { users->refreshUsers(); });
    connect(m_ui->m_user_allowed, &QComboBox::activated, this,
            [users] { users->changeUserAllowed(); });
    connect(m_ui->m_user_startup_delay_set, &QCheckBox::clicked, this,
            [users] { users->changeUserStartupDelay(); });
    connect(m_ui->m_start_at_boot, &QCheckBox::clicked, this,
            [editor] { editor->changeStartAtBoot(); });
    connect(m_ui->m_stop_type, &QComboBox::activated, this, [editor] { editor->changeStopType(); });
    connect(m_ui->m_default_policy, &QCheckBox::clicked, this,
            [users] { users->changeDefaultPolicy(); });
    connect(m_ui->m_revert_vmconfig, &QPushButton::clicked, this,
            [editor] { editor->revertVMConfig(); });
    connect(m_ui->m_save_vm_config, &QPushButton::clicked, this,
            [saver] { saver->saveVMConfig(); });
    connect(m_ui->m_install, &QPushButton::clicked, this,
            [installer] { installer->installConfig(); });
    connect(m_ui->m_uninstall, &QPushButton::clicked, this,
            [installer] { installer->uninstallConfig(); });
    connect(m_ui->m_start_vms, &QCheckBox::clicked, this,
            [installer] { installer->startVMSChanged(); });

    // The platform's Find key (Ctrl+F, Command-F) goes to the search field.
    auto* find = new QShortcut(QKeySequence::Find, this);
    // Focusing and selecting everything lets the next keystrokes replace the whole filter.
    connect(find, &QShortcut::activated, this, [this] {
        m_ui->m_search->setFocus(Qt::ShortcutFocusReason);
        m_ui->m_search->selectAll();
    });
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is masked so that the keypad's Enter counts as plain. Any other
    // modifier, as in Shift+Return, leaves the key to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    QPushButton* button = nullptr;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))
        button = m_ui->m_save_vm_config;
    else if (plain && event->key() == Qt::Key_Escape)
        button = m_ui->m_revert_vmconfig;
    // Only while there is something to save or revert: the buttons say so.
    if (button && button->isVisible() && button->isEnabled()) {
        // click() emits clicked, so the key runs exactly the action a mouse press would, through
        // the connection made in connectActions.
        button->click();
        event->accept();
        return;
    }
    // Keys not taken above, or taken by a hidden or disabled button, go to QMainWindow's default
    // handling.
    QMainWindow::keyPressEvent(event);
}

Alert* MainWindow::makeAlert() {
    // The caller gets a raw pointer; AlertSheet frees itself once its completion has run.
    return new AlertSheet(this);
}

QSizeF MainWindow::textSize(const QString& text, double fontSize) const {
    return ::textSize(text, fontSize, std::nullopt, true);
}

SplitView* MainWindow::splitView() const {
    return m_ui->splitView;
}

VMTableView* MainWindow::vmTable() const {
    return m_ui->m_vms;
}

void MainWindow::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    // m_painted makes only the first paint schedule the follow-up. A zero-delay timer runs it
    // after the current painting is done, so the first frame is not held back.
    if (!m_painted) {
        m_painted = true;
        QTimer::singleShot(0, this, &MainWindow::finishAfterFirstFrame);
    }
}

void MainWindow::finishAfterFirstFrame() {
    // The clear button's icon comes from the desktop's icon theme, whose
    // lookup costs more than the rest of the form; the field is empty at
    // first, so the button isn't seen before the administrator types.
    m_ui->m_search->setClearButtonEnabled(true);
    // Others can also put off work until the first frame is on screen.
    emit firstFrameShown();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A close followed by destruction still tells the controller only once, through the m_closed
    // guard.
    notifyClosed();
    QMainWindow::closeEvent(event);
}

void MainWindow::notifyClosed() {
    if (m_closed)
        return;
    // The flag is set before the call, so a close that reaches here again during windowWillClose
    // does not call it twice.
    m_closed = true;
    m_controller.windowWillClose();
}
