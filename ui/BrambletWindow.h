// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/Timers.h"
#include "ui/InstallController.h"
#include "ui/MachineDetails.h"
#include "ui/MachineEditor.h"
#include "ui/MachineListController.h"
#include "ui/SaveController.h"
#include "ui/UserPolicyController.h"
#include "ui/Views.h"
#include "ui/WindowModel.h"

#include <QRectF>

// The controller of the main window: owns the window's shared model and the
// controllers of its parts, wires them, loads the window, runs the
// one-second refresh and stops it when the window closes. Each part has one
// job:
//   UserPolicyController   the user pop-up, the default policy and the
//                          selected user's permission and startup delay
//   MachineListController  the machine table, its search and its selection
//   MachineDetails         the selected machine's details, read and refreshed
//   MachineEditor          the edit controls: pending edit, enabling, revert
//   SaveController         saving an edit, and the questions about a pending
//                          edit that a switch or search would drop
//   InstallController      installing and removing the boot service
// They reach their controls only through the view interfaces of ui/Views.h,
// so the window runs the same against the Qt widgets and against fakes.
//
// The state and every view call stay on the main thread; the VirtualBox reads
// (users, machine lists, a machine's details, the refresh, the install
// gathering) and Save's writes run on worker threads and their results are
// applied on the main thread when they arrive. An answer that is no longer
// wanted (another user or machine chosen meanwhile) is dropped by its request
// number. Control actions ignore their sender and take none here.
class BrambletWindow {
public:
    // Loads the stored policy; the outlets are unset and the repeater idle.
    BrambletWindow();
    ~BrambletWindow();
    BrambletWindow(const BrambletWindow&) = delete;
    BrambletWindow& operator=(const BrambletWindow&) = delete;

    // Set by the layout loader before windowDidLoad.
    void setOutlets(const BrambletWindowOutlets& outlets) { m_model.m_outlets = outlets; }
    const BrambletWindowOutlets& outlets() const { return m_model.m_outlets; }

    // Window callbacks.
    void windowDidLoad();
    void windowWillClose();
    // A tick of the repeater: the policy controls (when the policy changed
    // elsewhere), the install-state line, a list that could not be read, and
    // the selected machine are brought up to date.
    void refreshDetails();

    // The split view between the table and the controls: the divider stays
    // at 150 points and offers nothing to drag.
    static double constrainSplitPosition(double proposedPosition, int dividerIndex);
    static QRectF effectiveDividerRect(const QRectF& drawnRect, int dividerIndex);

    // True while a read started by the window has not been applied yet (tests
    // and benchmarks wait for this to settle).
    bool isReading() const { return m_model.readsInFlight() > 0; }
    int readsInFlight() const { return m_model.readsInFlight(); }

    // The parts, whose actions the window's controls call.
    UserPolicyController& users() { return m_users; }
    MachineListController& machineList() { return m_list; }
    MachineDetails& details() { return m_details; }
    MachineEditor& editor() { return m_editor; }
    SaveController& saver() { return m_saver; }
    InstallController& installer() { return m_install; }

    // State, readable for the application and the tests.
    WindowModel& model() { return m_model; }
    VMTables& tables() { return m_model.m_tables; }
    AutostartConfig& autostartConfig() { return m_model.m_autostart_config; }
    const Repeater& timer() const { return m_timer; }

private:
    WindowModel m_model;
    Repeater m_timer;
    // In the order they depend on each other: each takes only those before it.
    MachineEditor m_editor;
    MachineDetails m_details;
    SaveController m_saver;
    MachineListController m_list;
    UserPolicyController m_users;
    InstallController m_install;
};
