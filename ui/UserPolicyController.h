// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/NumberStepper.h"

#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <optional>

class MachineDetails;
class MachineEditor;
class MachineListController;
class SaveController;
class WindowModel;

// The user pop-up and the policy controls: reads the users, switches the
// window to the chosen user (asking first about a pending edit the switch
// would drop), and shows and changes the default policy and the selected
// user's permission and startup delay. Each change is applied on top of the
// policy as stored now, so a change made meanwhile with another front end
// (bramblet-cli) is kept, not overwritten.
class UserPolicyController {
public:
    UserPolicyController(WindowModel& model, MachineListController& list, MachineDetails& details,
                         MachineEditor& editor, SaveController& saver);
    UserPolicyController(const UserPolicyController&) = delete;
    UserPolicyController& operator=(const UserPolicyController&) = delete;

    // Builds the startup delay stepper and shows the default policy (window load).
    void prepareControls();

    // Control actions.
    void userChanged();
    void changeUserAllowed();
    // The user's startup delay checkbox or stepper was changed by the administrator.
    void changeUserStartupDelay();
    void changeDefaultPolicy();

    // Starts reading the users; the pop-up is filled and the logged-in user
    // selected when they arrive.
    void loadUsers();
    // The Refresh action: reads the users again; the selected user stays
    // selected while still listed.
    void refreshUsers();
    // A tick of the refresh: while the last list failed, it is read again, so
    // a repaired users script shows without a restart.
    void retryFailedUsers();
    void selectUser();
    void userAllowedChanged();
    void userStartupDelayChanged();
    void defaultPolicyChanged();
    // A tick of the refresh: when the stored policy was written since it was
    // loaded (another front end changed it), it is loaded again and the
    // controls follow, unless the administrator is typing a delay there; then
    // they follow once the entry ends.
    void refreshStoredPolicy();

    // The selected user's startup delay (none while the window has no place for it).
    NumberStepper* userStartupDelay() const { return m_user_startup_delay.get(); }

private:
    // What tells a write of the policy file apart: a stat, no read.
    struct FileStamp {
        bool exists = false;
        qint64 size = 0;
        qint64 modified = 0;
        qint64 changed = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp policyStamp();
    // Loads the stored policy and notes which write of the file it is.
    void loadPolicy();
    void savePolicy();
    // Reads the users off the main thread; usersRead applies the answer.
    void readUsers();
    // `error`: why the users could not be listed; then no user is offered.
    void usersRead(const QStringList& users, const QString& error);
    // The permission and startup delay controls act on the selected user.
    void enableUserControls(bool enabled);
    // Sets the policy controls from the policy as loaded.
    void showStoredPolicy();

    WindowModel& m_model;
    MachineListController& m_list;
    MachineDetails& m_details;
    MachineEditor& m_editor;
    SaveController& m_saver;
    std::unique_ptr<NumberStepper> m_user_startup_delay;
    std::optional<FileStamp> m_loaded_stamp; // the policy file as last loaded
    bool m_controls_behind = false;          // loaded anew while a typed delay held the controls
};
