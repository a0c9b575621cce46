// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <memory>

class BrambletWindow;
class MainWindow;
class QMenu;

// The application's delegate: logs the start, refuses to run without
// VirtualBox, starts the master timer, creates and shows the main window, and
// tears the window and the timer down when the application terminates. It
// also receives the menu actions Preferences… and Check for Updates….
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // Logs "Bramblet initialising" to "bramblet.log" and handles a
    // translocated launch.
    AppDelegate();
    ~AppDelegate() override;

    // Start-up, once the application object exists. False when VirtualBox is
    // missing: the alert has been shown and dismissed, no timer runs and no
    // window exists; the program then ends with status 0.
    bool applicationDidFinishLaunching();
    // Closes and releases the main window, then stops the master timer.
    void applicationWillTerminate();
    // Closing the last window (the main window, and the preferences window
    // when it is open) ends the application.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    // Menu actions.
    void showPreferences();
    void checkForUpdate();

    // Installed from a distribution's package (BRAMBLET_PACKAGED), updates come
    // from its package manager: no "Check for Updates…", no check button.
    static constexpr bool offersUpdateCheck() { return !BRAMBLET_PACKAGED; }

    static const QString LOG_FILE;
    static const QString STARTUP_LINE;

    // The main window and its controller; empty before start-up and after
    // termination.
    MainWindow* window() const { return m_window.get(); }
    BrambletWindow* controller() const { return m_controller.get(); }

private:
    void addMenu();
    void setApplicationIcon();

    std::unique_ptr<BrambletWindow> m_controller;
    std::unique_ptr<MainWindow> m_window;
};
