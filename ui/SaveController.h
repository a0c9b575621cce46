// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "vbox/VMTables.h"

#include <QString>
#include <functional>

class MachineDetails;
class MachineEditor;
class WindowModel;

// Saving the shown machine's edit, and the questions about a pending edit
// that a user switch or a search would drop. VirtualBox is written on a
// worker thread; while it is, the edit controls are disabled, no refresh is
// read, and a change that would drop the machine being saved is refused.
class SaveController {
public:
    SaveController(WindowModel& model, MachineEditor& editor, MachineDetails& details);
    SaveController(const SaveController&) = delete;
    SaveController& operator=(const SaveController&) = delete;

    // Control action: Save pressed.
    void saveVMConfig();
    // Starts writing the pending edit; `afterSaved` runs once VirtualBox took
    // it, and never when it refused (the edit then stays in the controls).
    // False when no write was started.
    bool saveSelectedVM(std::function<void()> afterSaved = {});

    // Asks whether to save or discard the pending edit before something that
    // would drop it; `proceed` runs after Save or Discard, nothing on Cancel.
    void askAboutPendingEdit(std::function<void()> proceed);
    // While a save runs, a user switch or search that would drop its machine,
    // or any while a switch waits for the save, is refused: the line under
    // the table says what the window waits for.
    bool refuseWhileSaving(bool dropsShown);
    // The line under the table while a save of the shown machine runs.
    void showSavingStatus();

private:
    // What a save came to, made on a worker thread.
    struct SaveOutcome {
        VMTables::AutostartWrite write;
        VMInfoRead now; // after a failed run: what VirtualBox holds now
    };
    void saved(const QString& user, const QString& name, bool autostart, qint64 delay,
               const QString& stopType, const SaveOutcome& outcome);

    WindowModel& m_model;
    MachineEditor& m_editor;
    MachineDetails& m_details;
    // The user switch or search that waits for the save under way ("Save"
    // answered to the pending-edit sheet); dropped when the save fails.
    std::function<void()> m_after_save;
};
