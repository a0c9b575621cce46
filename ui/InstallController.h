// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <functional>
#include <memory>

class ParallelReader;
class StepReport;
class WindowModel;
struct InstallFacts;
struct InstallPlan;
struct ReadProgress;

// Installing and removing the boot service: reads the users and gathers
// every user's machines set to start (off the main thread, with progress and
// Cancel), shows the install plan (what an install would start and why others
// will not, or why nothing may be changed), and installs or removes the
// service on the administrator's answer, naming any step that failed.
class InstallController {
public:
    // `refresh` brings the window up to date after the service changed.
    InstallController(WindowModel& model, std::function<void()> refresh);
    ~InstallController();
    InstallController(const InstallController&) = delete;
    InstallController& operator=(const InstallController&) = delete;

    // Shows the stored start-VMs option and whether the service is installed (window load).
    void prepareControls();
    // The uninstall button is enabled while something of the service is
    // installed; the line by the buttons says whether it is, and whether it is
    // out of date.
    void showInstalled();

    // Control actions.
    void installConfig();
    void uninstallConfig();
    void startVMSChanged();

    // Starts gathering what would start at boot, with progress and Cancel;
    // when it ends, shows the confirmation sheet. Returns at once.
    void confirmInstall();

private:
    void gatheringProgress(const ReadProgress& progress);
    // Decides the plan for what was read and shows it: the sheet that asks,
    // or why nothing may be changed.
    void showPlan(const InstallFacts& facts);
    // Unread users: nothing is changed unless the administrator chooses to go
    // on without their machines (a named button, never the default).
    void showUnreadRefusal(const InstallFacts& facts, const InstallPlan& plan);
    void showInstallSheet(const InstallPlan& plan);
    void showUninstallSheet();
    // The one place the service is put in place or removed: installed as the
    // plan says when given, else removed.
    void changeService(const InstallPlan* plan);
    // An alert naming the failed steps, when any failed.
    void reportSteps(const StepReport& steps);

    WindowModel& m_model;
    std::function<void()> m_refresh;
    std::shared_ptr<ParallelReader> m_gathering; // while the install gathers
};
