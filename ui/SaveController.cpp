// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/SaveController.h"

#include "support/AppInfo.h"
#include "support/Text.h"
#include "ui/MachineDetails.h"
#include "ui/MachineEditor.h"
#include "ui/WindowModel.h"

SaveController::SaveController(WindowModel& model, MachineEditor& editor, MachineDetails& details)
    : m_model(model), m_editor(editor), m_details(details) {}

void SaveController::saveVMConfig() {
    saveSelectedVM();
}

bool SaveController::saveSelectedVM(std::function<void()> afterSaved) {
    if (m_model.m_saving || m_editor.confirmSelectionChange())
        return false;
    const auto selection = m_model.currentSelection();
    if (!selection)
        return false;
    // The controls hold the settings of the machine the details box shows;
    // they must never be written to any other machine.
    if (!m_model.isShown(selection->user, selection->name))
        return false;
    const VMTables& tables = m_model.m_tables;
    const auto record = tables.storedRecord(selection->user, selection->name);
    const auto uuid = tables.vm_uuids.constFind(selection->name);
    if (!record || uuid == tables.vm_uuids.cend())
        return false;
    const MachineEditor::Values values = m_editor.valuesToSave(*record);

    // VirtualBox is written on a worker thread; until the outcome is back the
    // controls are disabled and no refresh is read.
    m_model.m_saving = true;
    ++m_model.m_saves;
    m_after_save = std::move(afterSaved);
    showSavingStatus();
    m_editor.showEditState();
    const QString user = selection->user;
    const QString name = selection->name;
    const QString id = *uuid;
    const bool autostart = values.autostart;
    const qint64 delay = values.delay;
    const QString stopType = values.stopType;
    m_model.read<SaveOutcome>(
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

void SaveController::saved(const QString& user, const QString& name, bool autostart, qint64 delay,
                           const QString& stopType, const SaveOutcome& outcome) {
    m_model.m_saving = false;
    m_model.showStatus(QString());
    // A database path Bramblet set for the user is told, saved or not, until
    // another machine is selected.
    if (!outcome.write.databasePath.isEmpty())
        m_model.m_status_note =
            localized("The autostart database of %1 is now %2")
                .arg(Text::visible(user), Text::visible(outcome.write.databasePath));
    const std::function<void()> afterSaved = std::exchange(m_after_save, nullptr);
    VMTables& tables = m_model.m_tables;
    if (outcome.write.written) {
        // The stored record takes the values written; its settings file and
        // state stay until the next read.
        if (auto record = tables.storedRecord(user, name)) {
            record->autostart = autostart;
            record->delay = delay;
            record->stopType = stopType;
            tables.m_user_vms[user].insert(name, *record);
        }
        m_editor.showEditState();
        if (afterSaved)
            afterSaved();
        return;
    }
    // Not saved: the details show what VirtualBox holds now, not what was
    // typed, or why that cannot be read either. A switch that waited for the
    // save does not happen, and the edit it was saved for stays in the
    // controls, pending against what VirtualBox holds, to be saved again.
    const VMInfoRead& now = outcome.now;
    tables.storeVMInfo(user, name, now);
    const bool keepEdit = static_cast<bool>(afterSaved);
    if (m_model.isShown(user, name)) {
        const MachineEditor::Values typed = m_editor.values();
        if (now.read) {
            m_details.showDetails(user, name, now.record);
            if (keepEdit)
                m_editor.showValues(typed);
        } else if (keepEdit) {
            // As after a refresh that failed: the message says why the
            // details may be out of date.
            m_details.showDetailsError(now.error.isEmpty() ? outcome.write.error : now.error);
        } else {
            m_details.showUnreadable(now.error.isEmpty() ? outcome.write.error : now.error);
        }
    }
    m_editor.showEditState();
    m_model.showFailure(
        localized("The autostart settings of %1 could not be saved.").arg(Text::visible(name)),
        outcome.write.error);
}

void SaveController::askAboutPendingEdit(std::function<void()> proceed) {
    const auto selection = m_model.currentSelection();
    if (!selection || !m_model.m_shown_vm)
        return;
    const std::pair<QString, QString> asked = *m_model.m_shown_vm;
    const auto record = m_model.m_tables.storedRecord(asked.first, asked.second);
    // Only a stopped machine takes the edit; a running one can only drop it.
    const bool canSave = record && record->isStopped();
    Alert* alert = m_model.m_outlets.m_window->makeAlert();
    alert->setMessageText(localized("Save the changes to %1?").arg(Text::visible(asked.second)));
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
        if (m_model.m_shown_vm && *m_model.m_shown_vm == asked) {
            if (choice == 0) {
                // The change waits until VirtualBox took the edit: were it
                // made now, a refused write would lose the edit unasked.
                if (saveSelectedVM(proceed) || m_editor.hasPendingEdit())
                    return;
            } else {
                m_editor.revertSelectedVM();
            }
        }
        proceed();
    });
}

bool SaveController::refuseWhileSaving(bool dropsShown) {
    if (!m_model.m_saving || !m_model.m_shown_vm || !(dropsShown || m_after_save))
        return false;
    showSavingStatus();
    return true;
}

void SaveController::showSavingStatus() {
    m_model.showStatus(localized("Saving %1…").arg(Text::visible(m_model.m_shown_vm->second)));
}
