// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/Views.h"
#include "ui/qt/ControlAdapters.h"

#include <QMainWindow>
#include <memory>

class BrambletWindow;
class ProgressSheet;
class SplitView;
class VMTableView;

namespace Ui {
class BrambletWindow;
}

// The main window: loads the BrambletWindow layout, hands its controls to the
// controller as outlets, connects every control's action to the part of the
// controller that owns it and runs the controller's window load. Closing the window tells the
// controller (its repeater stops).
//
// The controller must outlive this window's use of it: destroy the window
// (or at least close it) before the controller.
class MainWindow : public QMainWindow, public WindowHost {
    Q_OBJECT
public:
    explicit MainWindow(BrambletWindow& controller, QWidget* parent = nullptr);
    ~MainWindow() override;

    Alert* makeAlert() override;
    QSizeF textSize(const QString& text, double fontSize) const override;

    // The laid-out controls, for tests and the screenshot.
    Ui::BrambletWindow& form() const { return *m_ui; }
    SplitView* splitView() const;
    VMTableView* vmTable() const;
    ProgressSheet* progressSheet() const { return m_progress.get(); }

signals:
    // The window's first frame is on the screen; what it doesn't need for
    // that frame can be done now.
    void firstFrameShown();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Return saves the pending edit and Escape reverts it, from whichever
    // control has the focus, when that control leaves the key to the window.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void connectActions();
    void setOutlets();
    void notifyClosed();
    void finishAfterFirstFrame();

    BrambletWindow& m_controller;
    std::unique_ptr<Ui::BrambletWindow> m_ui;
    std::unique_ptr<QtSearchField> m_search;
    std::unique_ptr<QtCheckbox> m_default_policy;
    std::unique_ptr<QtPopUpButton> m_users;
    std::unique_ptr<QtBox> m_user_controls;
    std::unique_ptr<QtPopUpButton> m_user_allowed;
    std::unique_ptr<QtCheckbox> m_user_startup_delay_set;
    std::unique_ptr<QtBox> m_vm_controls;
    std::unique_ptr<QtTextField> m_selected_vm;
    std::unique_ptr<QtTextField> m_vm_uuid;
    std::unique_ptr<QtTextField> m_vm_state;
    std::unique_ptr<QtTextField> m_vm_config;
    std::unique_ptr<QtTextField> m_label_delay;
    std::unique_ptr<QtCheckbox> m_start_at_boot;
    std::unique_ptr<QtPopUpButton> m_stop_type;
    std::unique_ptr<QtButton> m_revert_vmconfig;
    std::unique_ptr<QtButton> m_save_vm_config;
    std::unique_ptr<QtTextField> m_make_selection;
    std::unique_ptr<QtTextField> m_vm_error;
    std::unique_ptr<QtTextField> m_vm_warnings;
    std::unique_ptr<QtTextField> m_locked_reason;
    std::unique_ptr<QtErrorPanel> m_list_error;
    std::unique_ptr<QtCheckbox> m_start_vms;
    std::unique_ptr<QtButton> m_install;
    std::unique_ptr<QtButton> m_uninstall;
    std::unique_ptr<QtTextField> m_install_state;
    std::unique_ptr<QtTextField> m_status;
    std::unique_ptr<ProgressSheet> m_progress;
    bool m_closed = false;
    bool m_painted = false;
};
