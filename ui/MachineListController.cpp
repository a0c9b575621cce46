// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/MachineListController.h"

#include "support/AppInfo.h"
#include "support/Text.h"
#include "ui/MachineDetails.h"
#include "ui/MachineEditor.h"
#include "ui/SaveController.h"
#include "ui/WindowModel.h"

namespace {

// The text a search compares: the default lower-case mapping, with canonically
// equivalent sequences (precomposed or decomposed letters) made identical.
QString searchForm(const QString& text) {
    return text.toLower().normalized(QString::NormalizationForm_C);
}

} // namespace

MachineListController::MachineListController(WindowModel& model, MachineDetails& details,
                                             MachineEditor& editor, SaveController& saver)
    : m_model(model), m_details(details), m_editor(editor), m_saver(saver) {}

void MachineListController::prepareTable() {
    m_model.m_outlets.m_vms->setDelegate(this);
}

// A search that would hide the machine with a pending edit asks first; the
// field shows the text the list was filtered with until the answer.
void MachineListController::changedSearchFilter() {
    SearchField* search = m_model.m_outlets.m_search;
    const QString wanted = search->stringValue();
    const auto& shown = m_model.m_shown_vm;
    const bool dropsShown = shown && !searchForm(shown->second).contains(searchForm(wanted));
    if (m_saver.refuseWhileSaving(dropsShown)) {
        search->setStringValue(m_applied_search);
        return;
    }
    if (!m_editor.hasPendingEdit() || !dropsShown) {
        applySearchFilter();
        return;
    }
    search->setStringValue(m_applied_search);
    m_saver.askAboutPendingEdit([this, wanted] {
        m_model.m_outlets.m_search->setStringValue(wanted);
        applySearchFilter();
    });
}

int MachineListController::numberOfRows() const {
    return static_cast<int>(m_model.m_vm_list.size());
}

std::optional<QString> MachineListController::viewForRow(int row) const {
    if (row < 0 || row >= m_model.m_vm_list.size())
        return std::nullopt;
    // Shown, never used to find the machine: the model keeps the raw name.
    return Text::visible(m_model.m_vm_list.at(row));
}

bool MachineListController::selectionShouldChange() {
    if (m_editor.confirmSelectionChange())
        return true;
    const auto& shown = m_model.m_shown_vm;
    if (m_model.m_saving && shown)
        m_saver.showSavingStatus();
    else if (shown)
        m_model.showStatus(
            localized("Save or revert the changes to %1 first").arg(Text::visible(shown->second)));
    return false;
}

void MachineListController::selectionDidChange() {
    m_details.selectionChanged();
}

void MachineListController::showMachinesOf(const QString& user) {
    // Another user's machines go at once: a click on one of them must never
    // be taken for a machine of this user. The same user's list stays, with
    // its selection and any pending edit, until the new one is read.
    if (user != m_model.m_list_user) {
        m_model.m_list_user = user;
        m_model.m_unfiltered_vm_list.clear();
        m_model.m_tables.vm_uuids.clear();
        showListError(QString());
        applySearchFilter();
    }
    m_model.showStatus(localized("Reading machines of %1…").arg(Text::visible(user)));
    readList(user);
}

void MachineListController::retryFailedList() {
    if (m_list_failed && !m_list_reading && m_model.selectedUser() == m_model.m_list_user)
        readList(m_model.m_list_user);
}

void MachineListController::showUsersFailure(const QString& text) {
    ++m_list_request; // a list still being read is of a user no longer offered
    m_list_reading = false;
    m_model.m_list_user.clear();
    m_model.m_unfiltered_vm_list.clear();
    m_model.m_tables.vm_uuids.clear();
    applySearchFilter();
    showListError(text);
    // Not read again each second: there is no user to read.
    m_list_failed = false;
}

void MachineListController::readList(const QString& user) {
    const quint64 request = ++m_list_request;
    m_list_reading = true;
    m_model.read<VMTables::Listing>([user] { return VMTables::listVMs(user); },
                                    [this, request, user](VMTables::Listing listing) {
                                        listRead(request, user, std::move(listing));
                                    });
}

void MachineListController::listRead(quint64 request, const QString& user,
                                     VMTables::Listing listing) {
    if (request != m_list_request) // another user was chosen meanwhile
        return;
    m_list_reading = false;
    m_model.showStatus(QString());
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
    auto& shownVM = m_model.m_shown_vm;
    VMTables& tables = m_model.m_tables;
    const auto shown = shownVM && shownVM->first == user
                           ? std::optional<QString>(tables.vm_uuids.value(shownVM->second))
                           : std::nullopt;
    m_model.m_unfiltered_vm_list = tables.applyListing(std::move(listing));
    if (shown && tables.vm_uuids.value(shownVM->second) != *shown)
        shownVM.reset();
    applySearchFilter();
}

void MachineListController::showListError(const QString& text) {
    m_list_failed = !text.isEmpty();
    ErrorPanel* panel = m_model.m_outlets.m_list_error;
    if (!panel)
        return;
    panel->setStringValue(text);
    panel->setHidden(text.isEmpty());
}

void MachineListController::applySearchFilter() {
    // The machine whose details are shown, when it belongs to the selected
    // user: the selection follows it (the table itself keeps only an index).
    const auto user = m_model.selectedUser();
    std::optional<QString> shown;
    if (m_model.m_shown_vm && user && m_model.m_shown_vm->first == *user)
        shown = m_model.m_shown_vm->second;

    const QString text = m_model.m_outlets.m_search->stringValue();
    m_applied_search = text;
    QStringList& rows = m_model.m_vm_list;
    if (text.isEmpty()) {
        rows = m_model.m_unfiltered_vm_list;
    } else {
        const QString needle = searchForm(text);
        rows.clear();
        for (const QString& name : std::as_const(m_model.m_unfiltered_vm_list))
            if (searchForm(name).contains(needle))
                rows.append(name);
    }
    TableView* table = m_model.m_outlets.m_vms;
    table->reloadData();

    // Keep that machine selected while it is still listed, else select
    // nothing: one machine's details never stay over another machine's row.
    const int row = shown ? static_cast<int>(rows.indexOf(*shown)) : -1;
    table->setSelectedRow(row);
    if (row < 0 || table->selectedRow() != row)
        m_details.selectionChanged();
}
