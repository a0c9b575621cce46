#include "ui/BrambletWindow.h"

#include "autostart/InstallOutlook.h"
#include "host/HostProfile.h"
#include "installers/ServiceInstaller.h"
#include "privileged/StepReport.h"
#include "support/AppInfo.h"
#include "support/Background.h"
#include "support/Defaults.h"
#include "vbox/StopType.h"
#include "vbox/UserList.h"
#include "vbox/VBoxManage.h"

namespace {

const QString START_VMS_KEY = QStringLiteral("start_vms");

// The items of the user permission pop-up, in this order.
enum PermissionItem { FollowsDefault = 0, Allowed = 1, Denied = 2 };

QStringList permissionTitles(bool defaultAllows) {
    return {defaultAllows ? localized("Follows the default (allowed)")
                          : localized("Follows the default (denied)"),
            localized("Allowed"), localized("Denied")};
}

// The stop type pop-up's titles, one for each of StopType::all(), in order.
QStringList stopTypeTitles() {
    return {localized("Left running (disabled)"), localized("Save state (savestate)"),
            localized("Power off (poweroff)"), localized("ACPI shutdown (acpishutdown)")};
}

// One line per machine naming its owner: "alice — Web Server".
QStringList ownedNames(const QStringList& owners, const QStringList& names) {
    QStringList lines;
    lines.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        lines << localized("%1 — %2").arg(owners.value(i), names.at(i));
    return lines;
}

// The text a search compares: the default lower-case mapping, with canonically
// equivalent sequences (precomposed or decomposed letters) made identical.
QString searchForm(const QString& text) {
    return text.toLower().normalized(QString::NormalizationForm_C);
}

} // namespace

BrambletWindow::BrambletWindow() : m_timer(QStringLiteral("org.bramblet.onesecond")) {}

BrambletWindow::~BrambletWindow() {
    m_timer.stop();
    // A gathering still running ends soon and reports to nobody.
    if (m_gathering) {
        m_gathering->setProgress(nullptr);
        m_gathering->cancel();
    }
}

template <typename Result>
void BrambletWindow::read(std::function<Result()> work, std::function<void(Result)> apply) {
    ++m_reads_in_flight;
    runInBackground<Result>(&m_context, std::move(work),
                            [this, apply = std::move(apply)](Result result) {
                                --m_reads_in_flight;
                                apply(std::move(result));
                            });
}

// --- window callbacks -------------------------------------------------------

void BrambletWindow::windowDidLoad() {
    m_outlets.m_vms->setDelegate(this);

    NumberStepperSpec params;
    params.min = 0;
    params.max = 60;
    params.incr = 1;
    params.defaultValue = 0;
    params.size = NumberStepperSpec::Size::Small;
    params.edited = [this] { showEditState(); };
    m_user_delay = m_outlets.m_ph_user_delay->makeNumberStepper(params);
    m_outlets.m_stop_type->removeAllItems();
    m_outlets.m_stop_type->addItemsWithTitles(stopTypeTitles());
    showStopType(StopType::forAutostart());
    m_outlets.m_stop_type->setEnabled(false);

    if (m_outlets.m_ph_user_startup_delay) {
        NumberStepperSpec startup;
        startup.max = AutostartConfig::maxStartupDelay;
        startup.size = NumberStepperSpec::Size::Small;
        startup.edited = [this] { userStartupDelayChanged(); };
        // Each change is stored at once: a typed number once, when the entry ends.
        startup.continuous = false;
        m_user_startup_delay = m_outlets.m_ph_user_startup_delay->makeNumberStepper(startup);
    }

    m_outlets.m_default_policy->setBoolValue(m_autostart_config.m_default_policy);
    m_outlets.m_start_vms->setBoolValue(Defaults::loadBool(START_VMS_KEY, false));
    // The window is drawn at once; the users and the first list follow.
    loadUsers();
    m_timer.start(1.0, [this] { refreshDetails(); });
}

void BrambletWindow::windowWillClose() {
    m_timer.stop();
}

// --- control actions ---------------------------------------------------------

// A search that would hide the machine with a pending edit asks first; the
// field shows the text the list was filtered with until the answer.
void BrambletWindow::changedSearchFilter() {
    const QString wanted = m_outlets.m_search->stringValue();
    const bool dropsShown =
        m_shown_vm && !searchForm(m_shown_vm->second).contains(searchForm(wanted));
    if (refuseWhileSaving(dropsShown)) {
        m_outlets.m_search->setStringValue(m_applied_search);
        return;
    }
    if (!hasPendingEdit() || !dropsShown) {
        applySearchFilter();
        return;
    }
    m_outlets.m_search->setStringValue(m_applied_search);
    askAboutPendingEdit([this, wanted] {
        m_outlets.m_search->setStringValue(wanted);
        applySearchFilter();
    });
}

// Another user's machines replace the list: a pending edit is asked about
// first, with the pop-up back on the user whose machine it is until the answer.
void BrambletWindow::userChanged() {
    const auto wanted = selectedUser();
    if (!wanted)
        return;
    // The same user read again keeps the list, its selection and the edit.
    if (!m_shown_vm || m_shown_vm->first == *wanted) {
        selectUser();
        return;
    }
    m_outlets.m_users->selectItemWithTitle(m_shown_vm->first);
    if (refuseWhileSaving(true))
        return;
    if (!hasPendingEdit()) {
        m_outlets.m_users->selectItemWithTitle(*wanted);
        selectUser();
        return;
    }
    askAboutPendingEdit([this, user = *wanted] {
        m_outlets.m_users->selectItemWithTitle(user);
        selectUser();
    });
}

void BrambletWindow::changeUserAllowed() {
    userAllowedChanged();
}

void BrambletWindow::changeUserStartupDelay() {
    userStartupDelayChanged();
}

void BrambletWindow::changeDefaultPolicy() {
    defaultPolicyChanged();
}

void BrambletWindow::revertVMConfig() {
    revertSelectedVM();
}

void BrambletWindow::saveVMConfig() {
    saveSelectedVM();
}

void BrambletWindow::installConfig() {
    confirmInstall();
}

void BrambletWindow::uninstallConfig() {
    Alert* alert = m_outlets.m_window->makeAlert();
    alert->addButtonWithTitle(localized("Uninstall"));
    alert->addButtonWithTitle(localized("Cancel"));
    alert->setMessageText(localized("Uninstall the boot service?"));
    alert->setInformativeText(localized("VirtualBox will no longer start virtual machines when "
                                        "this computer starts."));
    alert->beginSheetModal([this](int response) {
        if (response != AlertFirstButtonReturn)
            return;
        const StepReport steps;
        BootService::uninstall();
        reportSteps(steps);
        refreshDetails();
    });
}

void BrambletWindow::changeStartAtBoot() {
    showEditState();
}

void BrambletWindow::changeStopType() {
    showEditState();
}

QString BrambletWindow::chosenStopType() const {
    return StopType::all().value(m_outlets.m_stop_type->indexOfSelectedItem(),
                                 StopType::forAutostart());
}

void BrambletWindow::showStopType(const QString& type) {
    m_outlets.m_stop_type->selectItemAtIndex(static_cast<int>(StopType::all().indexOf(type)));
}

void BrambletWindow::startVMSChanged() {
    Defaults::saveBool(START_VMS_KEY, m_outlets.m_start_vms->boolValue());
}

// --- table and split view ------------------------------------------------------

int BrambletWindow::numberOfRows() const {
    return static_cast<int>(m_vm_list.size());
}

std::optional<QString> BrambletWindow::viewForRow(int row) const {
    if (row < 0 || row >= m_vm_list.size())
        return std::nullopt;
    return m_vm_list.at(row);
}

bool BrambletWindow::selectionShouldChange() {
    if (confirmSelectionChange())
        return true;
    if (m_saving && m_shown_vm)
        showSavingStatus();
    else if (m_shown_vm)
        showStatus(localized("Save or revert the changes to %1 first").arg(m_shown_vm->second));
    return false;
}

void BrambletWindow::selectionDidChange() {
    selectionChanged();
}

double BrambletWindow::constrainSplitPosition(double, int) {
    return 150.0;
}

QRectF BrambletWindow::effectiveDividerRect(const QRectF&, int) {
    return QRectF(0, 0, 0, 0);
}

// --- selection -----------------------------------------------------------------

std::optional<QString> BrambletWindow::selectedUser() const {
    return m_outlets.m_users->selectedItemTitle();
}

std::optional<BrambletWindow::Selection> BrambletWindow::currentSelection() const {
    const int row = m_outlets.m_vms->selectedRow();
    if (row < 0 || row >= m_vm_list.size())
        return std::nullopt;
    const auto user = selectedUser();
    if (!user)
        return std::nullopt;
    return Selection{row, *user, m_vm_list.at(row)};
}

// --- users ---------------------------------------------------------------------

void BrambletWindow::loadUsers() {
    showStatus(localized("Reading the users…"));
    read<QStringList>([] { return loadUserNames(); },
                      [this](QStringList users) { usersRead(users); });
}

void BrambletWindow::usersRead(const QStringList& users) {
    showStatus(QString());
    m_outlets.m_users->removeAllItems();
    m_outlets.m_users->addItemsWithTitles(users);
    m_outlets.m_users->selectItemWithTitle(loginName());
    selectUser();
    selectionChanged();
}

void BrambletWindow::selectUser() {
    const auto user = selectedUser();
    if (!user)
        return;
    m_outlets.m_user_controls->setTitle(localized("User") + QStringLiteral(": ") + *user);
    // The stored policy may have been changed by another front end meanwhile.
    m_autostart_config.load();
    showStoredPolicy();
    // Another user's machines go at once: a click on one of them must never
    // be taken for a machine of this user. The same user's list stays, with
    // its selection and any pending edit, until the new one is read.
    if (*user != m_list_user) {
        m_list_user = *user;
        m_unfiltered_vm_list.clear();
        m_tables.vm_uuids.clear();
        showListError(QString());
        applySearchFilter();
    }
    showStatus(localized("Reading machines of %1…").arg(*user));
    readList(*user);
}

void BrambletWindow::readList(const QString& user) {
    const quint64 request = ++m_list_request;
    m_list_reading = true;
    read<VMTables::Listing>([user] { return VMTables::listVMs(user); },
                            [this, request, user](VMTables::Listing listing) {
                                listRead(request, user, std::move(listing));
                            });
}

void BrambletWindow::listRead(quint64 request, const QString& user, VMTables::Listing listing) {
    if (request != m_list_request) // another user was chosen meanwhile
        return;
    m_list_reading = false;
    showStatus(QString());
    // A listing that failed says so in place of the rows instead of posing
    // as a user without machines. The rows read last stay behind it, with
    // the selection and the details: a failed read is no change of either.
    if (!listing.error.isEmpty()) {
        showListError(listing.error);
        return;
    }
    showListError(QString());
    // The machine shown keeps its details only while the name still stands
    // for the same machine.
    const auto shown = m_shown_vm && m_shown_vm->first == user
                           ? std::optional<QString>(m_tables.vm_uuids.value(m_shown_vm->second))
                           : std::nullopt;
    m_unfiltered_vm_list = m_tables.applyListing(std::move(listing));
    if (shown && m_tables.vm_uuids.value(m_shown_vm->second) != *shown)
        m_shown_vm.reset();
    applySearchFilter();
}

void BrambletWindow::showListError(const QString& text) {
    m_list_failed = !text.isEmpty();
    if (!m_outlets.m_list_error)
        return;
    m_outlets.m_list_error->setStringValue(text);
    m_outlets.m_list_error->setHidden(text.isEmpty());
}

// Each change is applied on top of the policy as stored now, so a change made
// meanwhile with another front end (bramblet-cli) is kept, not overwritten.
void BrambletWindow::userAllowedChanged() {
    const auto user = selectedUser();
    if (!user)
        return;
    const int item = m_outlets.m_user_allowed->indexOfSelectedItem();
    if (item < 0)
        return;
    m_autostart_config.load();
    // Only the permission changes here; a start delay of the user's stays.
    m_autostart_config.setUserAllowed(
        *user, item == FollowsDefault ? std::nullopt : std::optional<bool>(item == Allowed));
    savePolicy();
    showStoredPolicy();
}

// Ticked: the user's own delay, the stepper's seconds; unticked: none, as
// 'bramblet-cli policy user USER --startup-delay default' leaves it.
void BrambletWindow::userStartupDelayChanged() {
    const auto user = selectedUser();
    if (!user || !m_outlets.m_user_startup_delay_set || !m_user_startup_delay)
        return;
    std::optional<int> seconds;
    if (m_outlets.m_user_startup_delay_set->boolValue())
        seconds = static_cast<int>(m_user_startup_delay->value());
    m_autostart_config.load();
    // Only the delay changes here; the user's permission stays.
    m_autostart_config.setStartupDelay(*user, seconds);
    savePolicy();
    showStoredPolicy();
}

void BrambletWindow::defaultPolicyChanged() {
    const bool allow = m_outlets.m_default_policy->boolValue();
    m_autostart_config.load();
    m_autostart_config.m_default_policy = allow;
    savePolicy();
    showStoredPolicy();
}

// The host's one policy is written with administrator rights; when that
// fails, the controls go back to what is stored and say why.
void BrambletWindow::savePolicy() {
    QString error;
    if (m_autostart_config.save(&error))
        return;
    m_autostart_config.load();
    showFailure(localized("The autostart policy could not be saved."), error);
}

void BrambletWindow::showStoredPolicy() {
    m_outlets.m_default_policy->setBoolValue(m_autostart_config.m_default_policy);
    const auto user = selectedUser();
    if (!user)
        return;
    PopUpButton& permission = *m_outlets.m_user_allowed;
    permission.removeAllItems();
    permission.addItemsWithTitles(permissionTitles(m_autostart_config.m_default_policy));
    const std::optional<bool> allowed = m_autostart_config.m_users.value(*user).allowed;
    if (!allowed)
        permission.selectItemAtIndex(FollowsDefault);
    else
        permission.selectItemAtIndex(*allowed ? Allowed : Denied);

    if (m_outlets.m_user_startup_delay_set && m_user_startup_delay) {
        const std::optional<int> delay = m_autostart_config.m_users.value(*user).startup_delay;
        m_outlets.m_user_startup_delay_set->setBoolValue(delay.has_value());
        m_user_startup_delay->setValue(delay.value_or(0));
        m_user_startup_delay->setEnabled(delay.has_value());
    }
}

void BrambletWindow::askAboutPendingEdit(std::function<void()> proceed) {
    const auto selection = currentSelection();
    if (!selection || !m_shown_vm)
        return;
    const std::pair<QString, QString> asked = *m_shown_vm;
    const auto record = m_tables.storedRecord(asked.first, asked.second);
    // Only a stopped machine takes the edit; a running one can only drop it.
    const bool canSave = record && record->isStopped();
    Alert* alert = m_outlets.m_window->makeAlert();
    alert->setMessageText(localized("Save the changes to %1?").arg(asked.second));
    alert->setInformativeText(
        canSave ? localized("Its autostart settings were changed but not saved.")
                : localized("Its autostart settings were changed, but the machine is no "
                            "longer stopped, so they cannot be saved now."));
    if (canSave)
        alert->addButtonWithTitle(localized("Save"));
    alert->addButtonWithTitle(localized("Discard"));
    alert->addButtonWithTitle(localized("Cancel"));
    alert->beginSheetModal([this, canSave, asked, proceed = std::move(proceed)](int response) {
        const int choice = response - AlertFirstButtonReturn + (canSave ? 0 : 1);
        if (choice > 1) // Cancel: everything stays as it was
            return;
        // The edit asked about is still the one shown (the sheet kept the
        // window to itself), unless the machine went meanwhile.
        if (m_shown_vm && *m_shown_vm == asked) {
            if (choice == 0) {
                // The change waits until VirtualBox took the edit: were it
                // made now, a refused write would lose the edit unasked.
                if (saveSelectedVM(proceed) || hasPendingEdit())
                    return;
            } else {
                revertSelectedVM();
            }
        }
        proceed();
    });
}

bool BrambletWindow::refuseWhileSaving(bool dropsShown) {
    if (!m_saving || !m_shown_vm || !(dropsShown || m_after_save))
        return false;
    showSavingStatus();
    return true;
}

// While a save of the shown machine runs.
void BrambletWindow::showSavingStatus() {
    showStatus(localized("Saving %1…").arg(m_shown_vm->second));
}

void BrambletWindow::showStatus(const QString& text) {
    if (m_outlets.m_status)
        m_outlets.m_status->setStringValue(text);
}

// --- table contents and details ----------------------------------------------

void BrambletWindow::applySearchFilter() {
    // The machine whose details are shown, when it belongs to the selected
    // user: the selection follows it (the table itself keeps only an index).
    const auto user = selectedUser();
    std::optional<QString> shown;
    if (m_shown_vm && user && m_shown_vm->first == *user)
        shown = m_shown_vm->second;

    const QString text = m_outlets.m_search->stringValue();
    m_applied_search = text;
    if (text.isEmpty()) {
        m_vm_list = m_unfiltered_vm_list;
    } else {
        const QString needle = searchForm(text);
        m_vm_list.clear();
        for (const QString& name : std::as_const(m_unfiltered_vm_list))
            if (searchForm(name).contains(needle))
                m_vm_list.append(name);
    }
    m_outlets.m_vms->reloadData();

    // Keep that machine selected while it is still listed, else select
    // nothing: one machine's details never stay over another machine's row.
    const int row = shown ? static_cast<int>(m_vm_list.indexOf(*shown)) : -1;
    m_outlets.m_vms->setSelectedRow(row);
    if (row < 0 || m_outlets.m_vms->selectedRow() != row)
        selectionChanged();
}

void BrambletWindow::selectionChanged() {
    m_shown_vm.reset();
    m_details_failed = false;
    m_status_note.clear();
    showStatus(QString());
    showDetailsError(QString());
    m_outlets.m_make_selection->setHidden(false);
    m_outlets.m_vm_controls->setHidden(true);
    // Whatever was asked for an earlier selection is no longer wanted.
    const quint64 request = ++m_detail_request;

    const auto selection = currentSelection();
    if (!selection)
        return;
    const auto uuid = m_tables.vm_uuids.constFind(selection->name);
    if (uuid == m_tables.vm_uuids.cend()) {
        // Bound to no one machine: said in place of the details, never guessed.
        if (m_tables.m_unreadable_names.contains(selection->name)) {
            m_outlets.m_make_selection->setHidden(true);
            showDetailsError(unboundMachineText(selection->user, selection->name));
        }
        return;
    }
    // Show what VirtualBox holds now, not a record kept from an earlier visit:
    // the settings may have changed meanwhile (another front end, the owner),
    // and stale values would pose as an unsaved edit that Save writes back.
    const QString user = selection->user;
    const QString name = selection->name;
    const QString id = *uuid;
    read<VMInfoRead>([user, name, id] { return VMTables::fetchVMInfo(user, name, id); },
                     [this, request, user, name](VMInfoRead result) {
                         detailsRead(request, user, name, result);
                     });
}

bool BrambletWindow::isSelected(const QString& user, const QString& name) const {
    const auto selection = currentSelection();
    return selection && selection->user == user && selection->name == name;
}

bool BrambletWindow::isShown(const QString& user, const QString& name) const {
    return m_shown_vm && *m_shown_vm == std::make_pair(user, name) && isSelected(user, name);
}

void BrambletWindow::detailsRead(quint64 request, const QString& user, const QString& name,
                                 const VMInfoRead& result) {
    if (request != m_detail_request || !isSelected(user, name))
        return;
    m_tables.storeVMInfo(user, name, result);
    if (!result.read) {
        // Said in place of the details: no empty or default machine stands in
        // for one that could not be read. Later refreshes try again.
        m_details_failed = true;
        m_outlets.m_make_selection->setHidden(true);
        showDetailsError(result.error);
        return;
    }
    showDetails(user, name, result.record);
}

void BrambletWindow::showDetails(const QString& user, const QString& name,
                                 const vm_attrib& record) {
    m_details_failed = false;
    showDetailsError(QString());
    m_outlets.m_selected_vm->setStringValue(name);
    m_outlets.m_vm_uuid->setStringValue(m_tables.vm_uuids.value(name));
    m_outlets.m_vm_state->setStringValue(record.state);
    m_outlets.m_start_at_boot->setBoolValue(record.autostart);
    m_user_delay->setValue(record.delay);
    showStopType(StopType::kept(record));
    m_outlets.m_vm_config->setStringValue(record.cfg);

    m_outlets.m_make_selection->setHidden(true);
    m_outlets.m_vm_controls->setHidden(false);
    m_shown_vm = std::make_pair(user, name);
    showEditState();
}

QString BrambletWindow::unboundMachineText(const QString& user, const QString& name) const {
    const auto shared = m_tables.m_shared_names.constFind(name);
    if (shared == m_tables.m_shared_names.cend())
        return localized("Machine “%1” cannot be told apart from the other lines of VirtualBox's "
                         "list, so it is neither read nor changed here.")
            .arg(name);
    return localized("%1 machines share the name “%2”, so none of them is read or changed here. "
                     "Change one with: bramblet-cli set %3 UUID (their UUIDs: %4)")
        .arg(QString::number(shared->size()), name, user, shared->join(QStringLiteral(", ")));
}

void BrambletWindow::showDetailsError(const QString& text) {
    if (!m_outlets.m_vm_error)
        return;
    m_outlets.m_vm_error->setStringValue(text);
    m_outlets.m_vm_error->setHidden(text.isEmpty());
}

bool BrambletWindow::confirmSelectionChange() {
    const auto selection = currentSelection();
    if (!selection)
        return true;
    // The controls hold only the shown machine's settings. While the prompt
    // stands over the selected row (its read failed), they still hold another
    // machine's, which are no edit of this one: refusing would leave the table
    // stuck on a row whose details cannot be seen.
    if (!m_shown_vm || *m_shown_vm != std::make_pair(selection->user, selection->name))
        return true;
    const auto record = m_tables.storedRecord(selection->user, selection->name);
    if (!record)
        return true;
    if (m_outlets.m_start_at_boot->boolValue() != record->autostart)
        return false;
    // A delay set elsewhere outside the stepper's range shows clamped; that
    // alone is not an edit of the administrator's.
    if (m_user_delay->value() != m_user_delay->clamped(record->delay))
        return false;
    // The stop type counts only for a machine that is to start at boot: for
    // any other, Save writes "disabled" whatever the pop-up shows.
    if (m_outlets.m_start_at_boot->boolValue() && chosenStopType() != StopType::kept(*record))
        return false;
    return true;
}

void BrambletWindow::refreshDetails() {
    m_outlets.m_uninstall->setEnabled(m_autostart_config.isInstalled());

    // A list that could not be read is asked again until it comes.
    if (m_list_failed && !m_list_reading && selectedUser() == m_list_user)
        readList(m_list_user);

    const auto selection = currentSelection();
    // One refresh at a time (a slow one skips ticks), and none while a save
    // runs: what it read could predate what the save writes.
    if (!selection || m_refreshing || m_saving)
        return;
    const auto uuid = m_tables.vm_uuids.constFind(selection->name);
    if (uuid == m_tables.vm_uuids.cend())
        return;
    m_refreshing = true;
    const quint64 request = m_detail_request;
    const quint64 saves = m_saves;
    const QString user = selection->user;
    const QString name = selection->name;
    const QString id = *uuid;
    read<VMInfoRead>([user, name, id] { return VMTables::fetchVMInfo(user, name, id); },
                     [this, request, saves, user, name](VMInfoRead result) {
                         m_refreshing = false;
                         // A save began after this read: its outcome stands.
                         if (saves != m_saves || m_saving)
                             return;
                         refreshRead(request, user, name, result);
                     });
}

void BrambletWindow::refreshRead(quint64 request, const QString& user, const QString& name,
                                 const VMInfoRead& result) {
    if (request != m_detail_request) // the selection changed meanwhile
        return;
    m_tables.storeVMInfo(user, name, result);
    if (!result.read) {
        // Shown machine: its controls stay as they are, a pending edit with
        // them, and the message says why they may be out of date.
        if (isShown(user, name) || m_details_failed)
            showDetailsError(result.error);
        return;
    }
    if (m_details_failed) { // the first read failed: this one shows the machine
        if (isSelected(user, name))
            showDetails(user, name, result.record);
        return;
    }
    if (isShown(user, name)) {
        showDetailsError(QString());
        m_outlets.m_vm_state->setStringValue(result.record.state);
    }
    showEditState();
}

void BrambletWindow::showEditState() {
    const auto selection = currentSelection();
    if (!selection || !m_shown_vm ||
        *m_shown_vm != std::make_pair(selection->user, selection->name))
        return;
    const auto record = m_tables.storedRecord(selection->user, selection->name);
    if (!record)
        return;

    if (m_saving) {
        m_outlets.m_start_at_boot->setEnabled(false);
        m_outlets.m_revert_vmconfig->setEnabled(false);
        m_outlets.m_save_vm_config->setEnabled(false);
        m_outlets.m_label_delay->setEnabled(false);
        m_user_delay->setEnabled(false);
        m_outlets.m_stop_type->setEnabled(false);
        return;
    }
    const bool stopped = record->isStopped();
    const bool edited = !confirmSelectionChange();
    if (!edited)
        showStatus(m_status_note);
    m_outlets.m_start_at_boot->setEnabled(stopped);
    // Only a stopped machine takes the edit, but the table refuses to leave a
    // pending edit in any state: Revert stays available, else a machine that
    // started meanwhile would lock the table until it stops again.
    m_outlets.m_revert_vmconfig->setEnabled(edited);
    m_outlets.m_save_vm_config->setEnabled(stopped && edited);
    m_outlets.m_label_delay->setEnabled(stopped);
    m_user_delay->setEnabled(stopped);
    m_outlets.m_stop_type->setEnabled(stopped && m_outlets.m_start_at_boot->boolValue());
}

// --- editing ---------------------------------------------------------------------

void BrambletWindow::revertSelectedVM() {
    if (m_saving || confirmSelectionChange())
        return;
    const auto selection = currentSelection();
    if (!selection)
        return;
    const auto record = m_tables.storedRecord(selection->user, selection->name);
    if (!record)
        return;
    m_outlets.m_start_at_boot->setBoolValue(record->autostart);
    m_user_delay->setValue(record->delay);
    showStopType(StopType::kept(*record));
    showEditState();
}

bool BrambletWindow::saveSelectedVM(std::function<void()> afterSaved) {
    if (m_saving || confirmSelectionChange())
        return false;
    const auto selection = currentSelection();
    if (!selection)
        return false;
    // The controls hold the settings of the machine the details box shows;
    // they must never be written to any other machine.
    if (!isShown(selection->user, selection->name))
        return false;
    const auto record = m_tables.storedRecord(selection->user, selection->name);
    const auto uuid = m_tables.vm_uuids.constFind(selection->name);
    if (!record || uuid == m_tables.vm_uuids.cend())
        return false;

    const bool autostart = m_outlets.m_start_at_boot->boolValue();
    qint64 delay = m_user_delay->value();
    // A stored delay the stepper cannot show stays as it is unless the
    // administrator moved the stepper.
    if (delay == m_user_delay->clamped(record->delay))
        delay = record->delay;
    // The pop-up shows acpishutdown, what Save has always written, unless the
    // administrator chose otherwise or the machine already has another type.
    const QString stopType = autostart ? chosenStopType() : QStringLiteral("disabled");

    // VirtualBox is written on a worker thread; until the outcome is back the
    // controls are disabled and no refresh is read.
    m_saving = true;
    ++m_saves;
    m_after_save = std::move(afterSaved);
    showSavingStatus();
    showEditState();
    const QString user = selection->user;
    const QString name = selection->name;
    const QString id = *uuid;
    read<SaveOutcome>(
        [user, name, id, autostart, delay, stopType] {
            SaveOutcome outcome;
            outcome.write = VMTables::writeAutostart(user, name, id, autostart, delay, stopType);
            // Some runs may have been taken: what VirtualBox holds now is
            // what the window must show.
            if (!outcome.write.written && outcome.write.confirmation.read)
                outcome.now = VMTables::fetchVMInfo(user, name, id);
            return outcome;
        },
        [this, user, name, autostart, delay, stopType](SaveOutcome outcome) {
            saved(user, name, autostart, delay, stopType, outcome);
        });
    return true;
}

void BrambletWindow::saved(const QString& user, const QString& name, bool autostart, qint64 delay,
                           const QString& stopType, const SaveOutcome& outcome) {
    m_saving = false;
    showStatus(QString());
    // A database path Bramblet set for the user is told, saved or not, until
    // another machine is selected.
    if (!outcome.write.databasePath.isEmpty())
        m_status_note = localized("The autostart database of %1 is now %2")
                            .arg(user, outcome.write.databasePath);
    const std::function<void()> afterSaved = std::exchange(m_after_save, nullptr);
    if (outcome.write.written) {
        // The stored record takes the values written; its settings file and
        // state stay until the next read.
        if (auto record = m_tables.storedRecord(user, name)) {
            record->autostart = autostart;
            record->delay = delay;
            record->stopType = stopType;
            m_tables.m_user_vms[user].insert(name, *record);
        }
        showEditState();
        if (afterSaved)
            afterSaved();
        return;
    }
    // Not saved: the details show what VirtualBox holds now, not what was
    // typed, or why that cannot be read either. A switch that waited for the
    // save does not happen, and the edit it was saved for stays in the
    // controls, pending against what VirtualBox holds, to be saved again.
    const VMInfoRead& now = outcome.now;
    m_tables.storeVMInfo(user, name, now);
    const bool keepEdit = static_cast<bool>(afterSaved);
    if (isShown(user, name)) {
        const bool ticked = m_outlets.m_start_at_boot->boolValue();
        const qint64 typed = m_user_delay->value();
        const QString typedStopType = chosenStopType();
        if (now.read) {
            showDetails(user, name, now.record);
            if (keepEdit) {
                m_outlets.m_start_at_boot->setBoolValue(ticked);
                m_user_delay->setValue(typed);
                showStopType(typedStopType);
            }
        } else if (keepEdit) {
            // As after a refresh that failed: the message says why the
            // details may be out of date.
            showDetailsError(now.error.isEmpty() ? outcome.write.error : now.error);
        } else {
            m_shown_vm.reset();
            m_details_failed = true;
            m_outlets.m_vm_controls->setHidden(true);
            m_outlets.m_make_selection->setHidden(true);
            showDetailsError(now.error.isEmpty() ? outcome.write.error : now.error);
        }
    }
    showEditState();
    showFailure(localized("The autostart settings of %1 could not be saved.").arg(name),
                outcome.write.error);
}

// --- boot configuration ---------------------------------------------------------

void BrambletWindow::confirmInstall() {
    if (m_gathering) // already gathering
        return;
    auto reader = std::make_shared<ParallelReader>();
    m_gathering = reader;
    reader->setProgress([this](const ReadProgress& progress) {
        QMetaObject::invokeMethod(
            &m_context, [this, progress] { gatheringProgress(progress); }, Qt::QueuedConnection);
    });
    m_outlets.m_progress->begin(localized("Reading the users' machines…"), [reader] {
        reader->cancel(); // the gathering ends soon and shows no sheet
    });
    const QStringList users = m_outlets.m_users->itemTitles();
    read<AutostartGathering>([reader, users] { return VMTables::gather(users, *reader); },
                             [this, reader](AutostartGathering gathered) {
                                 reader->setProgress(nullptr);
                                 m_gathering.reset();
                                 m_outlets.m_progress->end();
                                 if (!gathered.cancelled)
                                     showInstallSheet(gathered);
                             });
}

void BrambletWindow::gatheringProgress(const ReadProgress& progress) {
    if (!m_gathering)
        return;
    m_outlets.m_progress->update(localized("Reading machines of %1… %2 of %3")
                                     .arg(progress.user)
                                     .arg(progress.done)
                                     .arg(progress.total),
                                 progress.done, progress.total);
}

void BrambletWindow::showInstallSheet(const AutostartGathering& gathered) {
    Alert* alert = m_outlets.m_window->makeAlert();
    // A machine that could not be read may be one set to start: nothing is
    // installed or removed on the strength of such a gathering.
    if (!gathered.complete()) {
        showFailure(localized("VirtualBox could not be read for every user; nothing was changed."),
                    gathered.failures.join(QLatin1Char('\n')));
        refreshDetails();
        return;
    }
    if (gathered.anyToStart()) {
        alert->addButtonWithTitle(localized("Install"));
        alert->setMessageText(localized("VMs to be started at boot"));
        // Another service starting the same machines is worth a sentence before installing.
        const QString note = Host::current().sideBySideNote();
        alert->setInformativeText(note.isEmpty() ? QString()
                                                 : localized(note.toUtf8().constData()));
        // Lists that may be long go into the sheet's scrolling area. The first
        // holds only what the boot service will start; the others are named with why.
        const InstallOutlook outlook = InstallOutlook::of(m_autostart_config, gathered);
        QStringList owners;
        QStringList names;
        for (const MachineBootFacts& machine : outlook.starting) {
            owners << machine.user;
            names << machine.machine;
        }
        alert->addAccessoryList(QString(), ownedNames(owners, names));
        const QStringList unreadable = m_autostart_config.unreadableUserNames();
        if (!unreadable.isEmpty())
            alert->addAccessoryList(localized("VirtualBox cannot read these user names in its "
                                              "autostart configuration; the default policy "
                                              "applies to them:"),
                                    unreadable);
        if (!outlook.heldBack.isEmpty()) {
            QStringList lines;
            for (const HeldBack& machine : outlook.heldBack)
                lines << localized("%1 — %2").arg(machine.facts.user, machine.facts.machine) +
                             QStringLiteral(": ") + machine.verdict.reason(machine.facts);
            alert->addAccessoryList(
                localized("These VMs are set to start, but will not start at boot:"), lines);
        }
        alert->layout();
    } else {
        alert->addButtonWithTitle(localized("Uninstall"));
        alert->setMessageText(localized("No VMs to be started at boot"));
        alert->setInformativeText(localized("Startup scripts will be uninstalled."));
    }
    alert->addButtonWithTitle(localized("Cancel"));
    // Nothing to start: removing the service must be a deliberate choice.
    if (!gathered.anyToStart())
        alert->setDefaultButton(AlertSecondButtonReturn);
    alert->beginSheetModal(
        [this, gathered](int response) { installCompleted(response, gathered); });
    refreshDetails();
}

void BrambletWindow::installCompleted(int response, const AutostartGathering& gathered) {
    if (response != AlertFirstButtonReturn)
        return;
    const StepReport steps;
    if (gathered.anyToStart())
        BootService::install(m_autostart_config, gathered.volumes,
                             m_outlets.m_start_vms->boolValue(), int(gathered.names.size()));
    else
        BootService::uninstall();
    reportSteps(steps);
    refreshDetails();
}

void BrambletWindow::reportSteps(const StepReport& steps) {
    if (!steps.succeeded())
        showFailure(localized("Some steps failed; the boot service may be incomplete."),
                    steps.text());
}

void BrambletWindow::showFailure(const QString& message, const QString& details) {
    Alert* alert = m_outlets.m_window->makeAlert();
    alert->setMessageText(message);
    alert->setInformativeText(details);
    alert->addButtonWithTitle(localized("OK"));
    alert->beginSheetModal([](int) {});
}
