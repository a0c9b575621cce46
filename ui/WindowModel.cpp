// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/WindowModel.h"

#include "support/AppInfo.h"

// Answers the window's selection questions from the controls themselves: the user is the pop-up's
// selected title, and the machine is the table's selected row looked up in the filtered list.
// isShown also needs the details pane's recorded machine. showStatus and showFailure put text in
// the note under the table or in an OK-only sheet.
std::optional<QString> WindowModel::selectedUser() const {
    return m_outlets.m_users->selectedItemTitle();
}

std::optional<WindowModel::Selection> WindowModel::currentSelection() const {
    const int row = m_outlets.m_vms->selectedRow();
    // A selected row beyond the filtered list counts as no selection, so at() is never reached out
    // of range.
    if (row < 0 || row >= m_vm_list.size())
        return std::nullopt;
    const auto user = selectedUser();
    if (!user)
        return std::nullopt;
    return Selection{row, *user, m_vm_list.at(row)};
}

bool WindowModel::isSelected(const QString& user, const QString& name) const {
    const auto selection = currentSelection();
    return selection && selection->user == user && selection->name == name;
}

bool WindowModel::isShown(const QString& user, const QString& name) const {
    // Both must hold: a recorded m_shown_vm whose row is no longer selected reads false.
    return m_shown_vm && *m_shown_vm == std::make_pair(user, name) && isSelected(user, name);
}

void WindowModel::showStatus(const QString& text) {
    if (m_outlets.m_status)
        m_outlets.m_status->setStringValue(text);
}

void WindowModel::showFailure(const QString& message, const QString& details) {
    Alert* alert = m_outlets.m_window->makeAlert();
    alert->setMessageText(message);
    alert->setInformativeText(details);
    alert->addButtonWithTitle(localized("OK"));
    // The completion does nothing; the view frees the alert once it is answered.
    alert->beginSheetModal([](int) {});
}
