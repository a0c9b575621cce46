// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/UserPolicyController.h"

#include "autostart/StoredPolicy.h"
#include "support/AppInfo.h"
#include "support/Text.h"
#include "ui/MachineDetails.h"
#include "ui/MachineEditor.h"
#include "ui/MachineListController.h"
#include "ui/SaveController.h"
#include "ui/WindowModel.h"
#include "vbox/UserList.h"
#include "vbox/VBoxManage.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

// The items of the user permission pop-up, in this order.
enum PermissionItem { FollowsDefault = 0, Allowed = 1, Denied = 2 };

QStringList permissionTitles(bool defaultAllows) {
    return {defaultAllows ? localized("Follows the default (allowed)")
                          : localized("Follows the default (denied)"),
            localized("Allowed"), localized("Denied")};
}

} // namespace

UserPolicyController::UserPolicyController(WindowModel& model, MachineListController& list,
                                           MachineDetails& details, MachineEditor& editor,
                                           SaveController& saver)
    : m_model(model), m_list(list), m_details(details), m_editor(editor), m_saver(saver) {}

void UserPolicyController::prepareControls() {
    const BrambletWindowOutlets& outlets = m_model.m_outlets;
    if (outlets.m_ph_user_startup_delay) {
        NumberStepperSpec startup;
        startup.max = AutostartConfig::maxStartupDelay;
        startup.size = NumberStepperSpec::Size::Small;
        startup.edited = [this] { userStartupDelayChanged(); };
        // Each change is stored at once: a typed number once, when the entry ends.
        startup.continuous = false;
        m_user_startup_delay = outlets.m_ph_user_startup_delay->makeNumberStepper(startup);
    }
    outlets.m_default_policy->setBoolValue(m_model.m_autostart_config.m_default_policy);
    // Nothing acts on a user until one is chosen from the list read.
    enableUserControls(false);
}

// Another user's machines replace the list: a pending edit is asked about
// first, with the pop-up back on the user whose machine it is until the answer.
void UserPolicyController::userChanged() {
    const auto wanted = m_model.selectedUser();
    if (!wanted)
        return;
    const auto& shown = m_model.m_shown_vm;
    // The same user read again keeps the list, its selection and the edit.
    if (!shown || shown->first == *wanted) {
        selectUser();
        return;
    }
    PopUpButton* users = m_model.m_outlets.m_users;
    users->selectItemWithTitle(shown->first);
    if (m_saver.refuseWhileSaving(true))
        return;
    if (!m_editor.hasPendingEdit()) {
        users->selectItemWithTitle(*wanted);
        selectUser();
        return;
    }
    m_saver.askAboutPendingEdit([this, user = *wanted] {
        m_model.m_outlets.m_users->selectItemWithTitle(user);
        selectUser();
    });
}

void UserPolicyController::changeUserAllowed() {
    userAllowedChanged();
}

void UserPolicyController::changeUserStartupDelay() {
    userStartupDelayChanged();
}

void UserPolicyController::changeDefaultPolicy() {
    defaultPolicyChanged();
}

void UserPolicyController::loadUsers() {
    m_model.showStatus(localized("Reading the users…"));
    readUsers();
}

void UserPolicyController::refreshUsers() {
    if (m_model.m_users_reading)
        return;
    m_model.showStatus(localized("Reading the users…"));
    readUsers();
}

void UserPolicyController::retryFailedUsers() {
    if (!m_model.m_users_known && !m_model.m_users_reading)
        readUsers();
}

void UserPolicyController::readUsers() {
    m_model.m_users_known = false;
    m_model.m_users_reading = true;
    if (Button* install = m_model.m_outlets.m_install)
        install->setEnabled(false);
    using UsersRead = std::pair<QStringList, QString>;
    m_model.read<UsersRead>(
        [] {
            QString error;
            QStringList users = loadUserNames(&error);
            return UsersRead{std::move(users), std::move(error)};
        },
        [this](UsersRead read) { usersRead(read.first, read.second); });
}

void UserPolicyController::usersRead(const QStringList& users, const QString& error) {
    m_model.m_users_reading = false;
    m_model.m_users_error = error;
    m_model.showStatus(QString());
    PopUpButton* popUp = m_model.m_outlets.m_users;
    const std::optional<QString> previous = m_model.selectedUser();
    popUp->removeAllItems();
    // A failed list is said where the machines would be, never shown as a
    // host without users; what it printed before failing may be incomplete.
    if (!error.isEmpty()) {
        popUp->setEnabled(false);
        enableUserControls(false);
        m_list.showUsersFailure(localized("The users could not be listed: %1").arg(error));
        m_details.selectionChanged();
        return;
    }
    m_model.m_users_known = true;
    if (Button* install = m_model.m_outlets.m_install)
        install->setEnabled(true);
    popUp->setEnabled(true);
    popUp->addItemsWithTitles(users);
    // Read again: the user shown stays, and so does an edit of theirs.
    if (previous && users.contains(*previous)) {
        popUp->selectItemWithTitle(*previous);
        enableUserControls(true);
        return;
    }
    popUp->selectItemWithTitle(loginName());
    enableUserControls(m_model.selectedUser().has_value());
    selectUser();
    m_details.selectionChanged();
}

void UserPolicyController::enableUserControls(bool enabled) {
    const BrambletWindowOutlets& outlets = m_model.m_outlets;
    outlets.m_user_allowed->setEnabled(enabled);
    if (outlets.m_user_startup_delay_set)
        outlets.m_user_startup_delay_set->setEnabled(enabled);
    if (m_user_startup_delay && !enabled)
        m_user_startup_delay->setEnabled(false);
}

void UserPolicyController::selectUser() {
    const auto user = m_model.selectedUser();
    if (!user)
        return;
    m_model.m_outlets.m_user_controls->setTitle(localized("User") + QStringLiteral(": ") +
                                                Text::visible(*user));
    // The stored policy may have been changed by another front end meanwhile.
    loadPolicy();
    showStoredPolicy();
    m_list.showMachinesOf(*user);
}

void UserPolicyController::userAllowedChanged() {
    const auto user = m_model.selectedUser();
    if (!user)
        return;
    const int item = m_model.m_outlets.m_user_allowed->indexOfSelectedItem();
    if (item < 0)
        return;
    AutostartConfig& config = m_model.m_autostart_config;
    loadPolicy();
    // Only the permission changes here; a start delay of the user's stays.
    config.setUserAllowed(*user, item == FollowsDefault ? std::nullopt
                                                        : std::optional<bool>(item == Allowed));
    savePolicy();
    showStoredPolicy();
}

// Ticked: the user's own delay, the stepper's seconds; unticked: none, as
// 'bramblet-cli policy user USER --startup-delay default' leaves it.
void UserPolicyController::userStartupDelayChanged() {
    const auto user = m_model.selectedUser();
    Checkbox* delaySet = m_model.m_outlets.m_user_startup_delay_set;
    if (!user || !delaySet || !m_user_startup_delay)
        return;
    std::optional<int> seconds;
    if (delaySet->boolValue())
        seconds = static_cast<int>(m_user_startup_delay->value());
    AutostartConfig& config = m_model.m_autostart_config;
    loadPolicy();
    // Only the delay changes here; the user's permission stays.
    config.setStartupDelay(*user, seconds);
    savePolicy();
    showStoredPolicy();
}

void UserPolicyController::defaultPolicyChanged() {
    const bool allow = m_model.m_outlets.m_default_policy->boolValue();
    AutostartConfig& config = m_model.m_autostart_config;
    loadPolicy();
    config.m_default_policy = allow;
    savePolicy();
    showStoredPolicy();
}

// Each second: a policy written elsewhere (bramblet-cli, another window) is
// loaded again, and the controls follow once no delay is being typed.
void UserPolicyController::refreshStoredPolicy() {
    if (m_loaded_stamp != policyStamp()) {
        // Loaded even while the controls wait: the install-state line and the
        // machine's warnings go by the policy as stored.
        loadPolicy();
        m_controls_behind = true;
    }
    if (!m_controls_behind)
        return;
    if (m_user_startup_delay && m_user_startup_delay->hasUnfinishedEntry())
        return;
    showStoredPolicy();
}

UserPolicyController::FileStamp UserPolicyController::policyStamp() {
    const QFileInfo file(policyFile());
    if (!file.exists())
        return {};
    return {true, file.size(), file.lastModified().toMSecsSinceEpoch(),
            file.metadataChangeTime().toMSecsSinceEpoch()};
}

void UserPolicyController::loadPolicy() {
    // Stamped first: a write that lands during the load is caught next tick.
    m_loaded_stamp = policyStamp();
    m_model.m_autostart_config.load();
}

// The host's one policy is written with administrator rights; when that
// fails, the controls go back to what is stored and say why.
void UserPolicyController::savePolicy() {
    QString error;
    if (m_model.m_autostart_config.save(&error)) {
        m_loaded_stamp = policyStamp(); // our own write: nothing to load again
        return;
    }
    loadPolicy();
    m_model.showFailure(localized("The autostart policy could not be saved."), error);
}

void UserPolicyController::showStoredPolicy() {
    m_controls_behind = false;
    const BrambletWindowOutlets& outlets = m_model.m_outlets;
    const AutostartConfig& config = m_model.m_autostart_config;
    outlets.m_default_policy->setBoolValue(config.m_default_policy);
    const auto user = m_model.selectedUser();
    if (!user)
        return;
    PopUpButton& permission = *outlets.m_user_allowed;
    permission.removeAllItems();
    permission.addItemsWithTitles(permissionTitles(config.m_default_policy));
    const std::optional<bool> allowed = config.m_users.value(*user).allowed;
    if (!allowed)
        permission.selectItemAtIndex(FollowsDefault);
    else
        permission.selectItemAtIndex(*allowed ? Allowed : Denied);

    if (outlets.m_user_startup_delay_set && m_user_startup_delay) {
        const std::optional<int> delay = config.m_users.value(*user).startup_delay;
        outlets.m_user_startup_delay_set->setBoolValue(delay.has_value());
        m_user_startup_delay->setValue(delay.value_or(0));
        m_user_startup_delay->setEnabled(delay.has_value());
    }
    // The shown machine's warnings follow the policy.
    m_editor.showNotes();
}
