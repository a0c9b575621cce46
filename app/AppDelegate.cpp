// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/AppDelegate.h"

#include "app/HelpWindow.h"
#include "app/Preferences.h"
#include "app/StartupAlert.h"
#include "host/HostProfile.h"
#include "support/AppInfo.h"
#include "support/BundlePaths.h"
#include "support/Log.h"
#include "support/Timers.h"
#include "ui/BrambletWindow.h"
#include "ui/qt/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QPixmap>

const QString AppDelegate::LOG_FILE = QStringLiteral("bramblet.log");
const QString AppDelegate::STARTUP_LINE = QStringLiteral("Bramblet initialising");

// The start-up line is logged before anything else runs, including the translocation check that
// follows.
AppDelegate::AppDelegate() {
    log(STARTUP_LINE, LOG_FILE);
    relaunchTranslocated();
}

AppDelegate::~AppDelegate() {
    // The window goes before the controller it points at.
    m_window.reset();
    m_controller.reset();
}

// Untrusted files are checked before VirtualBox's presence. Either failure shows a blocking alert
// and returns false before the timer starts or any window exists, so applicationWillTerminate then
// finds m_window empty.
bool AppDelegate::applicationDidFinishLaunching() {
    const HostProfile& host = Host::current();
    // The problem text is non-empty only when something fails the check. It goes on a new line
    // after the rule it breaks.
    if (const QString distrust = host.trustProblem(); !distrust.isEmpty()) {
        runStartupAlert(localized("VirtualBox's files cannot be trusted"),
                        localized("Only files that are root's and writable by root alone are "
                                  "used:") +
                            QLatin1Char('\n') + distrust,
                        localized("Exit"));
        return false;
    }
    if (!host.hasVirtualBox()) {
        QString informative = localized("Please install VirtualBox and try again.");
        // The searched places are listed only when the host profile asks for it. They are joined
        // by ", ".
        if (host.alertNamesPlaces())
            informative += QLatin1Char('\n') + localized("Looked for VBoxManage at:") +
                           QLatin1Char(' ') + host.vboxManagePlaces().join(QStringLiteral(", "));
        runStartupAlert(localized("VirtualBox is not installed"), informative, localized("Exit"));
        return false;
    }
    // This is set before the window is shown. The value is always true, so closing the last window
    // quits.
    QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    // The timer starts before the controller is made. It is stopped only after the window and the
    // controller are released.
    MasterTimer::shared().start();
    // The window holds a reference to the controller. So any earlier window goes before the
    // controller it refers to is replaced.
    m_window.reset();
    m_controller = std::make_unique<BrambletWindow>();
    m_window = std::make_unique<MainWindow>(*m_controller);
    // addMenu builds on this window's menu bar, so it must follow the window's creation.
    addMenu();
    // The icon is for the task switcher, not the window's first frame.
    connect(m_window.get(), &MainWindow::firstFrameShown, this, &AppDelegate::setApplicationIcon);
    m_window->show();
    return true;
}

// resourcePath yields nothing for a missing icon. In that case the application icon is left as it
// was.
void AppDelegate::setApplicationIcon() {
    // Named as PNG, so that Qt reads it at once rather than loading every
    // image plug-in to guess the format.
    if (const auto icon = Path::resourcePath(QStringLiteral("bramblet"), QStringLiteral("png")))
        QApplication::setWindowIcon(QIcon(QPixmap(*icon, "PNG")));
}

// The window is closed while still alive, then released before the controller it refers to. After
// a failed start-up only the timer is stopped.
void AppDelegate::applicationWillTerminate() {
    if (m_window) {
        m_window->close();
        m_window.reset();
        m_controller.reset();
    }
    MasterTimer::shared().stop();
}

void AppDelegate::showPreferences() {
    // shared() makes the preferences instance and its window on first use. So the first
    // Preferences… builds them.
    Preferences::shared().m_window->showWindow();
}

void AppDelegate::checkForUpdate() {
    // The pane belongs to the preferences window. It is passed as the argument of its own
    // updater's check.
    UpdatePreferences* pane = Preferences::shared().updatePrefs;
    pane->m_updater->checkForUpdates(pane);
}

// The menu roles let Qt move Preferences, About and Quit into the platform's application menu
// where it has one.
void AppDelegate::addMenu() {
    QMenu* menu = m_window->menuBar()->addMenu(QStringLiteral("&Bramblet"));
    menu->setObjectName(QStringLiteral("application_menu"));
    QAction* preferences = menu->addAction(localized("Preferences\u2026"));
    preferences->setObjectName(QStringLiteral("action_preferences"));
    preferences->setMenuRole(QAction::PreferencesRole);
    preferences->setShortcut(QKeySequence::Preferences);
    connect(preferences, &QAction::triggered, this, &AppDelegate::showPreferences);
    // offersUpdateCheck is a compile-time constant. In a packaged build the item is never added.
    if (offersUpdateCheck()) {
        QAction* update = menu->addAction(localized("Check for Updates\u2026"));
        update->setObjectName(QStringLiteral("action_check_for_updates"));
        update->setMenuRole(QAction::ApplicationSpecificRole);
        connect(update, &QAction::triggered, this, &AppDelegate::checkForUpdate);
    }
    menu->addSeparator();
    QAction* quit = menu->addAction(localized("Quit Bramblet"));
    quit->setObjectName(QStringLiteral("action_quit"));
    quit->setMenuRole(QAction::QuitRole);
    quit->setShortcut(QKeySequence::Quit);
    // The queued connection runs quit from the event loop after the menu's triggered signal has
    // returned, not inside it.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    QMenu* help = m_window->menuBar()->addMenu(localized("&Help"));
    help->setObjectName(QStringLiteral("help_menu"));
    QAction* contents = help->addAction(localized("Bramblet Help"));
    contents->setObjectName(QStringLiteral("action_help"));
    contents->setShortcut(QKeySequence::HelpContents);
    // The lambdas read m_window when triggered. The help and About windows become children of the
    // main window.
    connect(contents, &QAction::triggered, this, [this] { HelpWindow::showHelp(m_window.get()); });
    QAction* about = help->addAction(localized("About Bramblet"));
    about->setObjectName(QStringLiteral("action_about"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] { HelpWindow::showAbout(m_window.get()); });
}
