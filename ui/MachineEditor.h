// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/NumberStepper.h"
#include "vbox/VMTables.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class WindowModel;
struct vm_attrib;

// The shown machine's edit controls: start at boot, the start delay and the
// stop type. Shows a machine's settings in them, tells whether they hold an
// edit of the administrator's, enables them as the machine's state and a
// save under way allow, and reverts them to the stored settings.
class MachineEditor {
public:
    explicit MachineEditor(WindowModel& model);
    MachineEditor(const MachineEditor&) = delete;
    MachineEditor& operator=(const MachineEditor&) = delete;

    // Builds the delay stepper and fills the stop type pop-up (window load).
    void prepareControls();

    // Control actions: start at boot or the stop type changed, Revert pressed.
    void changeStartAtBoot();
    void changeStopType();
    void revertVMConfig();

    // True when the selected machine has no unsaved edit.
    bool confirmSelectionChange();
    bool hasPendingEdit() { return !confirmSelectionChange(); }
    // The edit controls follow the shown machine's stored record and the
    // controls' values, at once and without reading VirtualBox.
    void showEditState();
    void revertSelectedVM();

    // What the edit controls hold, as the administrator sees them.
    struct Values {
        bool autostart = false;
        qint64 delay = 0;
        QString stopType;
    };
    Values values() const;
    // Sets the controls; the edit state is left to showEditState.
    void showValues(const Values& values);
    // The record's settings in the controls.
    void showRecord(const vm_attrib& record);
    // What Save writes for the machine of this record: a delay the stepper
    // cannot show stays as stored unless the stepper was moved, and a machine
    // not to start gets the stop type "disabled".
    Values valuesToSave(const vm_attrib& record) const;

    // The start delay stepper; none before the window has loaded.
    NumberStepper* userDelay() const { return m_user_delay.get(); }

    // The shown machine's warnings and why its controls are greyed, as its
    // stored record, the checkbox and the policy have them now.
    void showNotes();
    // The warnings under the shown machine's details (hidden when none), and
    // why its controls are greyed (hidden when empty).
    void showWarnings(const QStringList& warnings);
    void showLockedReason(const QString& reason);

private:
    // The stored record of the machine the details show, when it is the
    // selected one; nothing while another machine's details still stand.
    std::optional<vm_attrib> shownRecord() const;
    // The stop type pop-up: the type it shows, and showing one.
    QString chosenStopType() const;
    void showStopType(const QString& type);

    WindowModel& m_model;
    std::unique_ptr<NumberStepper> m_user_delay;
};
