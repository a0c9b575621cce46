// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/AppDelegate.h"
#include "app/Preferences.h"
#include "testing/sandbox/TestHelpers.h"
#include "ui/BrambletWindow.h"
#include "ui/qt/LineList.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/VMTableView.h"
#include "ui_BrambletWindow.h"
#include "vbox/VBoxManage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

// The demo world, made by the same script the demo uses, and the application
// started on it as scripts/demo.sh starts it; then an administrator's session:
// a user's permission and the default policy, a machine switched to start at
// boot and saved, the install confirmed, and the boot service removed again.
namespace {

// Goes on as soon as the condition holds; only a fault costs the whole wait.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        if (condition())
            return true;
        QTest::qWait(20);
    }
    return condition();
}

// The mount point that holds the path, as the system reports it.
QString mountPointOf(const QString& path) {
    QProcess findmnt;
    findmnt.start("findmnt", {"-n", "-f", "-o", "TARGET", "--target", path});
    findmnt.waitForFinished(60000);
    return QString::fromUtf8(findmnt.readAllStandardOutput()).trimmed();
}

// Sets the environment from the world's demo.env ("export NAME='value'" lines).
void applyDemoEnvironment(const QString& file) {
    for (QString line : readFile(file).split('\n', Qt::SkipEmptyParts)) {
        line.remove(QRegularExpression("^export "));
        const qsizetype equals = line.indexOf('=');
        QString value = line.mid(equals + 1);
        if (value.startsWith('\'') && value.endsWith('\''))
            value = value.mid(1, value.size() - 2);
        qputenv(line.left(equals).toLocal8Bit(), value.toLocal8Bit());
    }
}

void screenshot(const QString& name) {
    const QString folder = qEnvironmentVariable("BRAMBLET_E2E_SCREENSHOTS");
    if (folder.isEmpty() || !QGuiApplication::primaryScreen())
        return;
    QTest::qWait(300); // let the newest window paint
    if (QGuiApplication::primaryScreen())
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + name + ".png");
}

QMessageBox* shownSheet(QWidget* window) {
    for (QMessageBox* box : window->findChildren<QMessageBox*>())
        if (box->isVisible())
            return box;
    return nullptr;
}

QPushButton* buttonTitled(QMessageBox* box, const QString& title) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == title)
            return qobject_cast<QPushButton*>(button);
    return nullptr;
}

class DemoWorld : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsSet("BRAMBLET_E2E_SKIP"))
            GTEST_SKIP() << "no X display: " << qgetenv("BRAMBLET_E2E_SKIP").toStdString();
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path() + "/world";
        QProcess world;
        world.setProcessChannelMode(QProcess::MergedChannels);
        world.start("bash",
                    {BRAMBLET_SOURCE_DIR "/scripts/demo-world.sh", m_root, BRAMBLET_BINARY_DIR});
        ASSERT_TRUE(world.waitForFinished(120000));
        ASSERT_EQ(world.exitCode(), 0) << world.readAll().toStdString();
        m_second_volume = readFile(m_root + "/second-volume").trimmed();
        applyDemoEnvironment(m_root + "/demo.env");
        // The launch daemon's layout; the world holds both hosts' tools.
        qputenv("BRAMBLET_HOST", "macos");
    }

    void TearDown() override {
        if (m_second_volume.startsWith("/dev/shm/bramblet-demo-"))
            QDir(m_second_volume).removeRecursively();
        for (const char* name : {"BRAMBLET_ROOT", "BRAMBLET_BUNDLE", "BRAMBLET_SETTINGS",
                                 "BRAMBLET_PRIVILEGES", "BRAMBLET_HOST"})
            qunsetenv(name);
    }

    QString vboxInfo(const QString& user, const QString& machine) const {
        QProcess vbox;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("VBOXSIM_HOME", m_root + "/home/" + user + "/.vboxsim");
        vbox.setProcessEnvironment(env);
        vbox.start(BRAMBLET_BINARY_DIR "/bin/vboxsim",
                   {"showvminfo", machine, "--machinereadable"});
        vbox.waitForFinished(60000);
        return QString::fromUtf8(vbox.readAllStandardOutput());
    }

    QTemporaryDir m_dir;
    QString m_root;
    QString m_second_volume;
};

} // namespace

TEST_F(DemoWorld, AdministratorInstallsAndRemovesTheBootService) {
    AppDelegate delegate;
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    MainWindow* window = delegate.window();
    BrambletWindow* controller = delegate.controller();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Ui::BrambletWindow& ui = window->form();
    // Drawn first; the users and the machine list are read meanwhile.
    ASSERT_TRUE(waitFor([&] { return !controller->model().m_vm_list.isEmpty(); }));

    // The three users, the logged-in one selected with its six machines.
    const QString me = loginName();
    QStringList users;
    for (int i = 0; i < ui.m_users->count(); ++i)
        users << ui.m_users->itemText(i);
    EXPECT_EQ(QSet<QString>(users.begin(), users.end()), (QSet<QString>{me, "alice", "bob"}));
    EXPECT_EQ(ui.m_users->currentText(), me);
    EXPECT_EQ(controller->model().m_vm_list,
              (QStringList{"Archive", "Build Agent", "Scratch", "Test Lab", "Ubuntu Server",
                           "Windows 11"}));
    screenshot("1-started");

    // Another user's permission (read through runasuser), then the default policy.
    ui.m_users->setCurrentIndex(ui.m_users->findText("alice"));
    emit ui.m_users->activated(ui.m_users->currentIndex());
    EXPECT_TRUE(waitFor([&] { return !controller->model().m_vm_list.isEmpty(); }));
    EXPECT_EQ(controller->model().m_vm_list,
              (QStringList{"Database", "Kali", "sandbox", "Web Server"}));
    ui.m_user_allowed->setCurrentIndex(1); // allowed
    emit ui.m_user_allowed->activated(1);
    ui.m_default_policy->click();
    ui.m_users->setCurrentIndex(ui.m_users->findText(me));
    emit ui.m_users->activated(ui.m_users->currentIndex());
    ASSERT_TRUE(waitFor([&] { return controller->model().m_vm_list.contains("Scratch"); }));

    // Scratch, powered off, set to start at boot and saved.
    const int row = controller->model().m_vm_list.indexOf("Scratch");
    window->vmTable()->selectRow(row);
    ASSERT_TRUE(waitFor([&] { return ui.m_selected_vm->text() == "Scratch"; }));
    ASSERT_TRUE(waitFor([&] { return ui.m_start_at_boot->isEnabled(); }));
    ASSERT_FALSE(ui.m_start_at_boot->isChecked());
    ui.m_start_at_boot->click();
    ASSERT_TRUE(waitFor([&] { return ui.m_save_vm_config->isEnabled(); }));
    screenshot("2-edited");
    ui.m_save_vm_config->click();
    // Written off the window's thread: the controls come back once it is done.
    EXPECT_TRUE(waitFor(
        [&] { return ui.m_start_at_boot->isEnabled() && !ui.m_save_vm_config->isEnabled(); }));
    EXPECT_TRUE(vboxInfo(me, "Scratch").contains("autostart-enabled=\"on\""));

    // Install, loading the service at once; the sheet lists what will start.
    ui.m_start_vms->click();
    ui.m_install->click();
    QMessageBox* sheet = nullptr;
    ASSERT_TRUE(waitFor([&] { return (sheet = shownSheet(window)) != nullptr; }));
    EXPECT_EQ(sheet->text(), "VMs to be started at boot");
    const LineList* list = sheet->findChild<LineList*>();
    ASSERT_NE(list, nullptr);
    const QString listed = list->lines().join('\n');
    EXPECT_TRUE(list->lines().contains(me + " — Scratch")) << listed.toStdString();
    for (const char* machine : {"Scratch", "Archive", "Ubuntu Server", "Build Agent", "Web Server",
                                "Database", "CI Runner"})
        EXPECT_TRUE(listed.contains(machine)) << machine;
    EXPECT_FALSE(listed.contains("Windows 11"));
    screenshot("3-confirm-install");
    QPushButton* install = buttonTitled(sheet, "Install");
    ASSERT_NE(install, nullptr);
    install->click();

    const QString support = m_root + "/Library/Application Support/Bramblet";
    const QString config = m_root + "/etc/vbox/autostart.cfg";
    const QString plist = m_root + "/Library/LaunchDaemons/org.virtualbox.vboxautostart.plist";
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(config); }));
    EXPECT_EQ(readFile(config), "\n\n## This file was created by Bramblet.\n"
                                "## Do not edit this file manually otherwise any changes you \n"
                                "## make WILL be overriden next time you run Bramblet.\n\n\n"
                                "default_policy = allow\n"
                                "alice = {\n\tallow = true\n}\n");
    const QString bundle = m_root + "/bundle";
    EXPECT_EQ(readFile(plist),
              readFile(bundle + "/share/bramblet/org.virtualbox.vboxautostart.plist"));
    EXPECT_FALSE(readFile(plist).isEmpty());
    EXPECT_EQ(readFile(support + "/VBoxAutostartDarwin.sh"),
              readFile(bundle + "/share/bramblet/VBoxAutostartDarwin.sh"));
    EXPECT_EQ(readFile(support + "/runasuser"), readFile(bundle + "/libexec/bramblet/runasuser"));
    EXPECT_TRUE(QFileInfo(support + "/runasuser").isExecutable());

    QSet<QString> volumes{mountPointOf(m_root + "/home")};
    volumes << mountPointOf(m_second_volume);
    const QString volumeList = readFile(support + "/vmvolumes");
    EXPECT_TRUE(volumeList.endsWith('\n'));
    const QStringList lines = volumeList.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()), volumes) << volumeList.toStdString();
    EXPECT_EQ(lines.size(), volumes.size());

    EXPECT_TRUE(readFile(m_root + "/chown.calls").contains("root:admin"));
    const QString launchctl = readFile(m_root + "/launchctl.calls");
    EXPECT_TRUE(launchctl.contains("load " + m_root +
                                   "/Library/LaunchDaemons/"
                                   "org.virtualbox.vboxautostart.plist"))
        << launchctl.toStdString();
    ASSERT_TRUE(waitFor([&] { return ui.m_uninstall->isEnabled(); }));
    screenshot("4-installed");

    // Uninstall asks first, then takes everything away again.
    ui.m_uninstall->click();
    QMessageBox* confirm = nullptr;
    ASSERT_TRUE(waitFor([&] { return (confirm = shownSheet(window)) != nullptr; }));
    EXPECT_EQ(confirm->text(), "Uninstall the boot service?");
    EXPECT_TRUE(QFileInfo::exists(config));
    QPushButton* uninstall = buttonTitled(confirm, "Uninstall");
    ASSERT_TRUE(uninstall);
    uninstall->click();
    EXPECT_FALSE(QFileInfo::exists(config));
    EXPECT_FALSE(QFileInfo::exists(plist));
    EXPECT_FALSE(QFileInfo::exists(support));
    EXPECT_TRUE(waitFor([&] { return !ui.m_uninstall->isEnabled(); }));

    // Preferences… opens the one preferences window; closing the main window
    // while it is open keeps the application running.
    delegate.showPreferences();
    PreferencesWindowController* preferences = Preferences::shared().m_window.get();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preferences));
    EXPECT_EQ(Preferences::shared().updatePrefs->m_last_check->text(), "Never");
    screenshot("5-preferences");
    bool quitting = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { quitting = true; });
    QTimer::singleShot(0, [&] {
        window->close();
        QTimer::singleShot(200, [&] {
            EXPECT_FALSE(quitting) << "quit with the preferences window open";
            preferences->close();
        });
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, &QCoreApplication::quit);
    watchdog.start(60000);
    QCoreApplication::exec();
    EXPECT_TRUE(watchdog.isActive()) << "the application did not quit after its last window";
    delegate.applicationWillTerminate();
    EXPECT_EQ(delegate.window(), nullptr);
    EXPECT_FALSE(controller == delegate.controller());
}
