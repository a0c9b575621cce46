// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/Views.h"
#include "vbox/VMTables.h"

#include <QString>
#include <optional>

class MachineDetails;
class MachineEditor;
class SaveController;
class WindowModel;

// The machine table and its search: lists the selected user's machines off
// the main thread, filters them by the search text, feeds the table and
// guards its selection, which never leaves a machine with a pending edit. A
// list that cannot be read says why in place of the rows.
class MachineListController : public TableDelegate {
public:
    MachineListController(WindowModel& model, MachineDetails& details, MachineEditor& editor,
                          SaveController& saver);
    MachineListController(const MachineListController&) = delete;
    MachineListController& operator=(const MachineListController&) = delete;

    // Makes this the table's data source and delegate (window load).
    void prepareTable();

    // Control action: the search text changed.
    void changedSearchFilter();
    void applySearchFilter();
    // Lists the user's machines; another user's rows go at once, the same
    // user's stay until the new list is read.
    void showMachinesOf(const QString& user);
    // A list that could not be read is asked again (a tick of the refresh).
    void retryFailedList();
    // No user can be chosen: the table goes, and the message shows in its place.
    void showUsersFailure(const QString& text);

    // The table's data source and delegate.
    int numberOfRows() const override;
    std::optional<QString> viewForRow(int row) const override;
    bool selectionShouldChange() override;
    void selectionDidChange() override;

private:
    // Reads the user's machines; the answer replaces the table's rows, or
    // shows in place of them why it could not be had.
    void readList(const QString& user);
    void listRead(quint64 request, const QString& user, VMTables::Listing listing);
    // Empty text hides the message.
    void showListError(const QString& text);

    WindowModel& m_model;
    MachineDetails& m_details;
    MachineEditor& m_editor;
    SaveController& m_saver;
    QString m_applied_search;    // the search text m_vm_list was filtered with
    quint64 m_list_request = 0;  // the machine list wanted now
    bool m_list_reading = false; // the list wanted now is being read
    bool m_list_failed = false;  // its last read failed: the message shows
};
