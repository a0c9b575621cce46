// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

class MachineEditor;
class WindowModel;
struct VMInfoRead;
struct vm_attrib;

// The details pane of the selected machine: its name, UUID, state and
// settings file with its edit controls, or the prompt, or why the machine
// cannot be shown. The machine is read from VirtualBox when it is selected
// and again at each refresh; an answer for a machine no longer selected is
// dropped.
class MachineDetails {
public:
    MachineDetails(WindowModel& model, MachineEditor& editor);
    MachineDetails(const MachineDetails&) = delete;
    MachineDetails& operator=(const MachineDetails&) = delete;

    // Shows the prompt and reads the machine now selected, if any.
    void selectionChanged();
    // Reads the selected machine again (a tick of the refresh); one read at
    // a time, and none while a save runs.
    void refreshSelected();
    void showDetails(const QString& user, const QString& name, const vm_attrib& record);
    // Why the machine cannot be read, above its details; empty text hides it.
    void showDetailsError(const QString& text);
    // The shown machine could not be read again: its details give way to why.
    void showUnreadable(const QString& text);

private:
    void detailsRead(quint64 request, const QString& user, const QString& name,
                     const VMInfoRead& read);
    void refreshRead(quint64 request, const QString& user, const QString& name,
                     const VMInfoRead& read);
    // Why a listed machine bound to no UUID is neither read nor changed.
    QString unboundMachineText(const QString& user, const QString& name) const;

    WindowModel& m_model;
    MachineEditor& m_editor;
    bool m_details_failed = false; // the selected machine's read failed: the message shows
    quint64 m_detail_request = 0;  // the selected machine's read wanted now
    bool m_refreshing = false;     // a refresh read is under way: the next tick skips
};
