// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/MachineDetails.h"

#include "support/AppInfo.h"
#include "support/Text.h"
#include "ui/DetailNotes.h"
#include "ui/MachineEditor.h"
#include "ui/WindowModel.h"

MachineDetails::MachineDetails(WindowModel& model, MachineEditor& editor)
    : m_model(model), m_editor(editor) {}

void MachineDetails::selectionChanged() {
    const BrambletWindowOutlets& outlets = m_model.m_outlets;
    m_model.m_shown_vm.reset();
    m_editor.showWarnings({});
    m_editor.showLockedReason(QString());
    m_details_failed = false;
    m_model.m_status_note.clear();
    m_model.showStatus(QString());
    showDetailsError(QString());
    outlets.m_make_selection->setHidden(false);
    outlets.m_vm_controls->setHidden(true);
    // Whatever was asked for an earlier selection is no longer wanted.
    const quint64 request = ++m_detail_request;

    const auto selection = m_model.currentSelection();
    if (!selection)
        return;
    const VMTables& tables = m_model.m_tables;
    const auto uuid = tables.vm_uuids.constFind(selection->name);
    if (uuid == tables.vm_uuids.cend()) {
        // Bound to no one machine: said in place of the details, never guessed.
        if (tables.m_unreadable_names.contains(selection->name)) {
            outlets.m_make_selection->setHidden(true);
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
    m_model.read<VMInfoRead>([user, name, id] { return VMTables::fetchVMInfo(user, name, id); },
                             [this, request, user, name](VMInfoRead result) {
                                 detailsRead(request, user, name, result);
                             });
}

void MachineDetails::detailsRead(quint64 request, const QString& user, const QString& name,
                                 const VMInfoRead& result) {
    if (request != m_detail_request || !m_model.isSelected(user, name))
        return;
    m_model.m_tables.storeVMInfo(user, name, result);
    if (!result.read) {
        // Said in place of the details: no empty or default machine stands in
        // for one that could not be read. Later refreshes try again.
        m_details_failed = true;
        m_model.m_outlets.m_make_selection->setHidden(true);
        showDetailsError(result.error);
        return;
    }
    showDetails(user, name, result.record);
}

void MachineDetails::refreshSelected() {
    const auto selection = m_model.currentSelection();
    // One refresh at a time (a slow one skips ticks), and none while a save
    // runs: what it read could predate what the save writes.
    if (!selection || m_refreshing || m_model.m_saving)
        return;
    const auto uuid = m_model.m_tables.vm_uuids.constFind(selection->name);
    if (uuid == m_model.m_tables.vm_uuids.cend())
        return;
    m_refreshing = true;
    const quint64 request = m_detail_request;
    const quint64 saves = m_model.m_saves;
    const QString user = selection->user;
    const QString name = selection->name;
    const QString id = *uuid;
    m_model.read<VMInfoRead>([user, name, id] { return VMTables::fetchVMInfo(user, name, id); },
                             [this, request, saves, user, name](VMInfoRead result) {
                                 m_refreshing = false;
                                 // A save began after this read: its outcome stands.
                                 if (saves != m_model.m_saves || m_model.m_saving)
                                     return;
                                 refreshRead(request, user, name, result);
                             });
}

void MachineDetails::refreshRead(quint64 request, const QString& user, const QString& name,
                                 const VMInfoRead& result) {
    if (request != m_detail_request) // the selection changed meanwhile
        return;
    m_model.m_tables.storeVMInfo(user, name, result);
    if (!result.read) {
        // Shown machine: its controls stay as they are, a pending edit with
        // them, and the message says why they may be out of date.
        if (m_model.isShown(user, name) || m_details_failed)
            showDetailsError(result.error);
        return;
    }
    if (m_details_failed) { // the first read failed: this one shows the machine
        if (m_model.isSelected(user, name))
            showDetails(user, name, result.record);
        return;
    }
    if (m_model.isShown(user, name)) {
        showDetailsError(QString());
        m_model.m_outlets.m_vm_state->setStringValue(DetailNotes::stateTitle(result.record.state));
    }
    m_editor.showEditState();
}

void MachineDetails::showDetails(const QString& user, const QString& name,
                                 const vm_attrib& record) {
    const BrambletWindowOutlets& outlets = m_model.m_outlets;
    m_details_failed = false;
    showDetailsError(QString());
    // A name or path could carry line breaks and bidirectional controls that
    // forge a line or reverse the text: they show as escapes.
    outlets.m_selected_vm->setStringValue(Text::visible(name));
    outlets.m_vm_uuid->setStringValue(m_model.m_tables.vm_uuids.value(name));
    outlets.m_vm_state->setStringValue(DetailNotes::stateTitle(record.state));
    m_editor.showRecord(record);
    outlets.m_vm_config->setStringValue(Text::visible(record.cfg));

    outlets.m_make_selection->setHidden(true);
    outlets.m_vm_controls->setHidden(false);
    m_model.m_shown_vm = std::make_pair(user, name);
    m_editor.showEditState();
}

void MachineDetails::showUnreadable(const QString& text) {
    m_model.m_shown_vm.reset();
    m_editor.showWarnings({});
    m_editor.showLockedReason(QString());
    m_details_failed = true;
    m_model.m_outlets.m_vm_controls->setHidden(true);
    m_model.m_outlets.m_make_selection->setHidden(true);
    showDetailsError(text);
}

QString MachineDetails::unboundMachineText(const QString& user, const QString& name) const {
    const auto shared = m_model.m_tables.m_shared_names.constFind(name);
    if (shared == m_model.m_tables.m_shared_names.cend())
        return localized("Machine “%1” cannot be told apart from the other lines of VirtualBox's "
                         "list, so it is neither read nor changed here.")
            .arg(Text::visible(name));
    return localized("%1 machines share the name “%2”, so none of them is read or changed here. "
                     "Change one with: bramblet-cli set %3 UUID (their UUIDs: %4)")
        .arg(QString::number(shared->size()), Text::visible(name), Text::visible(user),
             shared->join(QStringLiteral(", ")));
}

void MachineDetails::showDetailsError(const QString& text) {
    TextField* error = m_model.m_outlets.m_vm_error;
    if (!error)
        return;
    error->setStringValue(text);
    error->setHidden(text.isEmpty());
}
