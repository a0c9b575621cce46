// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/MachineEditor.h"

#include "support/AppInfo.h"
#include "ui/DetailNotes.h"
#include "ui/WindowModel.h"
#include "vbox/StopType.h"

namespace {

// The stop type pop-up's titles, one for each of StopType::all(), in order.
QStringList stopTypeTitles() {
    return {localized("Left running (disabled)"), localized("Save state (savestate)"),
            localized("Power off (poweroff)"), localized("ACPI shutdown (acpishutdown)")};
}

} // namespace

MachineEditor::MachineEditor(WindowModel& model) : m_model(model) {}

void MachineEditor::prepareControls() {
    const BrambletWindowOutlets& outlets = m_model.m_outlets;
    NumberStepperSpec params;
    params.min = 0;
    params.max = 60;
    params.incr = 1;
    params.defaultValue = 0;
    params.size = NumberStepperSpec::Size::Small;
    params.edited = [this] { showEditState(); };
    m_user_delay = outlets.m_ph_user_delay->makeNumberStepper(params);
    outlets.m_stop_type->removeAllItems();
    outlets.m_stop_type->addItemsWithTitles(stopTypeTitles());
    showStopType(StopType::forAutostart());
    outlets.m_stop_type->setEnabled(false);
}

void MachineEditor::changeStartAtBoot() {
    showEditState();
}

void MachineEditor::changeStopType() {
    showEditState();
}

void MachineEditor::revertVMConfig() {
    revertSelectedVM();
}

QString MachineEditor::chosenStopType() const {
    return StopType::all().value(m_model.m_outlets.m_stop_type->indexOfSelectedItem(),
                                 StopType::forAutostart());
}

void MachineEditor::showStopType(const QString& type) {
    m_model.m_outlets.m_stop_type->selectItemAtIndex(
        static_cast<int>(StopType::all().indexOf(type)));
}

MachineEditor::Values MachineEditor::values() const {
    return {m_model.m_outlets.m_start_at_boot->boolValue(), m_user_delay->value(),
            chosenStopType()};
}

void MachineEditor::showValues(const Values& values) {
    m_model.m_outlets.m_start_at_boot->setBoolValue(values.autostart);
    m_user_delay->setValue(values.delay);
    showStopType(values.stopType);
}

void MachineEditor::showRecord(const vm_attrib& record) {
    showValues({record.autostart, record.delay, StopType::kept(record)});
}

MachineEditor::Values MachineEditor::valuesToSave(const vm_attrib& record) const {
    Values values;
    values.autostart = m_model.m_outlets.m_start_at_boot->boolValue();
    values.delay = m_user_delay->value();
    // A stored delay the stepper cannot show stays as it is unless the
    // administrator moved the stepper.
    if (values.delay == m_user_delay->clamped(record.delay))
        values.delay = record.delay;
    // The pop-up shows acpishutdown, what Save has always written, unless the
    // administrator chose otherwise or the machine already has another type.
    values.stopType = values.autostart ? chosenStopType() : QStringLiteral("disabled");
    return values;
}

bool MachineEditor::confirmSelectionChange() {
    // The controls hold only the shown machine's settings. While the prompt
    // stands over the selected row (its read failed), they still hold another
    // machine's, which are no edit of this one: refusing would leave the table
    // stuck on a row whose details cannot be seen.
    const auto record = shownRecord();
    if (!record)
        return true;
    const BrambletWindowOutlets& outlets = m_model.m_outlets;
    if (outlets.m_start_at_boot->boolValue() != record->autostart)
        return false;
    // A delay set elsewhere outside the stepper's range shows clamped; that
    // alone is not an edit of the administrator's.
    if (m_user_delay->value() != m_user_delay->clamped(record->delay))
        return false;
    // The stop type counts only for a machine that is to start at boot: for
    // any other, Save writes "disabled" whatever the pop-up shows.
    if (outlets.m_start_at_boot->boolValue() && chosenStopType() != StopType::kept(*record))
        return false;
    return true;
}

std::optional<vm_attrib> MachineEditor::shownRecord() const {
    const auto selection = m_model.currentSelection();
    if (!selection || !m_model.m_shown_vm ||
        *m_model.m_shown_vm != std::make_pair(selection->user, selection->name))
        return std::nullopt;
    return m_model.m_tables.storedRecord(selection->user, selection->name);
}

void MachineEditor::showEditState() {
    const auto record = shownRecord();
    if (!record)
        return;

    const BrambletWindowOutlets& outlets = m_model.m_outlets;
    showNotes();
    if (m_model.m_saving) {
        outlets.m_start_at_boot->setEnabled(false);
        outlets.m_revert_vmconfig->setEnabled(false);
        outlets.m_save_vm_config->setEnabled(false);
        outlets.m_label_delay->setEnabled(false);
        m_user_delay->setEnabled(false);
        outlets.m_stop_type->setEnabled(false);
        return;
    }
    const bool stopped = record->isStopped();
    const bool edited = !confirmSelectionChange();
    if (!edited)
        m_model.showStatus(m_model.m_status_note);
    outlets.m_start_at_boot->setEnabled(stopped);
    // Only a stopped machine takes the edit, but the table refuses to leave a
    // pending edit in any state: Revert stays available, else a machine that
    // started meanwhile would lock the table until it stops again.
    outlets.m_revert_vmconfig->setEnabled(edited);
    outlets.m_save_vm_config->setEnabled(stopped && edited);
    outlets.m_label_delay->setEnabled(stopped);
    m_user_delay->setEnabled(stopped);
    outlets.m_stop_type->setEnabled(stopped && outlets.m_start_at_boot->boolValue());
}

void MachineEditor::revertSelectedVM() {
    if (m_model.m_saving || confirmSelectionChange())
        return;
    const auto selection = m_model.currentSelection();
    if (!selection)
        return;
    const auto record = m_model.m_tables.storedRecord(selection->user, selection->name);
    if (!record)
        return;
    showRecord(*record);
    showEditState();
}

void MachineEditor::showNotes() {
    const auto record = shownRecord();
    if (!record)
        return;
    // The warnings follow the checkbox: ticking it for a refused user warns at once.
    const bool startsAtBoot = m_model.m_outlets.m_start_at_boot->boolValue();
    showWarnings(
        DetailNotes::warnings(m_model.m_autostart_config, m_model.m_shown_vm->first, startsAtBoot) +
        DetailNotes::delayNotes(valuesToSave(*record).delay, m_user_delay->maxValue(),
                                startsAtBoot));
    showLockedReason(m_model.m_saving ? QString() : DetailNotes::lockedReason(record->state));
}

void MachineEditor::showWarnings(const QStringList& warnings) {
    if (TextField* field = m_model.m_outlets.m_vm_warnings) {
        field->setStringValue(warnings.join(QLatin1Char('\n')));
        field->setHidden(warnings.isEmpty());
    }
}

void MachineEditor::showLockedReason(const QString& reason) {
    if (TextField* field = m_model.m_outlets.m_locked_reason) {
        field->setStringValue(reason);
        field->setHidden(reason.isEmpty());
    }
}
