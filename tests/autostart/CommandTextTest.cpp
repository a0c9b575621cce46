// SPDX-License-Identifier: GPL-3.0-or-later

#include "AutostartTestSupport.h"

#include "autostart/AutostartConfig.h"
#include "installers/ServiceInstaller.h"
#include "privileged/Authorise.h"
#include "support/SystemPaths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// No sandbox root: the commands name the real system, so they are only
// recorded, never run.
class CommandText : public ::testing::Test {
protected:
    // With no sandbox root, paths resolve to the real system; the recording mechanism keeps every
    // command from running, and inspect sees each one as it is recorded.
    void SetUp() override {
        SystemPaths::setSandboxRoot(QString());
        Authorise::shared().setMechanism(std::make_unique<RecordingMechanism>(
            &commands, [this](const QString& command) { inspect(command); }));
    }
    // Restores the default mechanism so later tests in the program do not inherit the recorder.
    void TearDown() override { Authorise::shared().setMechanism(makeDefaultMechanism()); }

    // The private work folder as root finds it when it moves a file out of it.
    void inspect(const QString& command) {
        static const QRegularExpression work(
            R"(^/bin/mv (/tmp/bramblet-install\.[A-Za-z0-9]{6})/(\S+) )");
        const auto match = work.match(command);
        if (!match.hasMatch())
            return;
        workFolders.append(match.captured(1));
        struct stat info {};
        // lstat does not follow a symlink, so this reads the folder itself. Masking with 07777
        // keeps the set-id and sticky bits as well as rwx, and a failed lstat records 0.
        folderModes.append(::lstat(QFile::encodeName(match.captured(1)).constData(), &info) == 0
                               ? info.st_mode & 07777
                               : 0);
        // The content is read while the move is being recorded, because the command never runs and
        // the folder is gone once install returns.
        movedFiles.insert(match.captured(2), readFile(match.captured(1) + "/" + match.captured(2)));
    }

    // The commands with the work folder written as <work>.
    QStringList normalized() const {
        // Swaps each random work folder for <work> so the expected lists can be written out in
        // full.
        QStringList result = commands;
        for (const QString& folder : workFolders)
            result.replaceInStrings(folder, "<work>");
        return result;
    }

    // Members are made in order: dir comes first because the environment values and the bundle use
    // its path.
    QTemporaryDir dir;
    ScopedEnv host{"BRAMBLET_HOST", QStringLiteral("macos")};
    ScopedEnv settings{"BRAMBLET_SETTINGS", dir.path() + "/bramblet.ini"};
    ScopedEnv logs{"BRAMBLET_LOG_DIR", dir.path() + "/logs"};
    // The blank in "My Apps" forces the runasuser path to be quoted in the commands.
    TestBundle bundle{dir.path() + "/My Apps/Bramblet"};
    QStringList commands;
    QStringList workFolders;
    QList<uint> folderModes;
    QMap<QString, QString> movedFiles;
};

// Plain single quotes with no escaping, enough for the quote-free paths it is given here.
QString quoted(const QString& path) {
    return "'" + path + "'";
}

// Each folder of the path that this host lacks is made on its own, root's
// and 0755 whatever the umask; one already there is left as it is.
QStringList madeFolders(const QStringList& folders) {
    QStringList commands;
    for (const QString& folder : folders) {
        // Folders this host already has yield no commands, so the expected list follows the
        // machine the test runs on.
        if (QFileInfo::exists(folder))
            continue;
        // For example, "/Library/Application Support" is shown in double quotes while "/etc" stays
        // bare.
        const QString shown = folder.contains(' ') ? '"' + folder + '"' : folder;
        commands << "/bin/mkdir -m 0755 " + shown << "/bin/chmod 0755 " + shown
                 << "/usr/sbin/chown root:wheel " + shown;
    }
    return commands;
}

// The bundle's files are copied into the work folder and moved from there, so
// that nothing already at an installed path is written through.
QStringList daemonCommands() {
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString plist = "org.virtualbox.vboxautostart.plist";
    return madeFolders({"/Library", "/Library/Application Support",
                        "/Library/Application Support/Bramblet", "/etc", "/etc/vbox"}) +
           QStringList{
               "/bin/chmod g+s /etc/vbox",
               "/usr/sbin/chown root:admin /etc/vbox",
               "/bin/launchctl unload /Library/LaunchDaemons/" + plist,
               "/bin/rm -f /Library/LaunchDaemons/" + plist,
               "/bin/mv <work>/" + plist + "." + pid + " /Library/LaunchDaemons/" + plist,
               "/usr/sbin/chown root:wheel /Library/LaunchDaemons/" + plist,
               R"(/bin/rm -f "/Library/Application Support/Bramblet/runasuser")",
               "/bin/mv <work>/runasuser." + pid +
                   R"( "/Library/Application Support/Bramblet/runasuser")",
               R"(/bin/chmod 0755 "/Library/Application Support/Bramblet/runasuser")",
               R"(/usr/sbin/chown root:wheel "/Library/Application Support/Bramblet/runasuser")",
               R"(/bin/rm -f "/Library/Application Support/Bramblet/VBoxAutostartDarwin.sh")",
               "/bin/mv <work>/VBoxAutostartDarwin.sh." + pid +
                   R"( "/Library/Application Support/Bramblet/VBoxAutostartDarwin.sh")",
               R"(/bin/chmod 0755 "/Library/Application Support/Bramblet/VBoxAutostartDarwin.sh")",
               R"(/usr/sbin/chown root:wheel "/Library/Application Support/Bramblet/VBoxAutostartDarwin.sh")",
               R"(/usr/sbin/chown -R root:wheel "/Library/Application Support/Bramblet")",
           };
}

QStringList listCommands() {
    const QString pid = QString::number(QCoreApplication::applicationPid());
    return {
        R"(/bin/rm -f "/Library/Application Support/Bramblet/vmvolumes")",
        "/bin/mv <work>/vmvolumes." + pid + R"( "/Library/Application Support/Bramblet/vmvolumes")",
        R"(/usr/sbin/chown root:wheel "/Library/Application Support/Bramblet/vmvolumes")",
        "/bin/rm -f /etc/vbox/autostart.cfg",
        "/bin/mv <work>/autostart.cfg." + pid + " /etc/vbox/autostart.cfg",
        "/usr/sbin/chown root:admin /etc/vbox/autostart.cfg",
    };
}

} // namespace

// The fixture lives through both passes of the loop, so the records are cleared first. The two
// users include "x@y".
TEST_F(CommandText, InstallRunsTheTableInOrderAndLoadsOnlyWhenAsked) {
    for (bool startVMs : {false, true}) {
        commands.clear();
        workFolders.clear();
        folderModes.clear();
        movedFiles.clear();
        AutostartConfig config;
        config.m_users = {{"alice", {true}}, {"x@y", {true}}};
        BootService::install(config, {"/Volumes/VMs", "/"}, startVMs);

        QStringList expected = daemonCommands() + listCommands();
        if (startVMs)
            expected
                << quoted(bundle.runasuser()) +
                       R"( root "/bin/launchctl load /Library/LaunchDaemons/org.virtualbox.vboxautostart.plist")";
        EXPECT_EQ(normalized(), expected);

        // Every file came from one private folder, made for this run and gone after it.
        ASSERT_EQ(workFolders.size(), 5);
        EXPECT_EQ(workFolders.count(workFolders[0]), 5);
        EXPECT_EQ(folderModes, (QList<uint>{0700, 0700, 0700, 0700, 0700}));
        EXPECT_FALSE(QFileInfo::exists(workFolders[0]));
        const QString pid = QString::number(QCoreApplication::applicationPid());
        EXPECT_EQ(movedFiles.value("org.virtualbox.vboxautostart.plist." + pid),
                  readFile(bundle.plist()));
        EXPECT_EQ(movedFiles.value("runasuser." + pid), readFile(bundle.runasuser()));
        EXPECT_EQ(movedFiles.value("VBoxAutostartDarwin.sh." + pid), readFile(bundle.script()));
        // "/" comes before "/Volumes/VMs" in the file even though the volumes were given in the
        // other order.
        EXPECT_EQ(movedFiles.value("vmvolumes." + pid), "/\n/Volumes/VMs\n");
        EXPECT_EQ(movedFiles.value("autostart.cfg." + pid), config.renderConfig());
    }
}

TEST_F(CommandText, WithoutRunasuserInTheBundleOnlyTheListsAreWritten) {
    // Without runasuser, the daemon files are not installed and no load is issued, even with
    // startVMs true.
    ASSERT_TRUE(QFile::remove(bundle.runasuser()));
    AutostartConfig config;
    BootService::install(config, {"/"}, true);
    EXPECT_EQ(normalized(), listCommands());
}

TEST_F(CommandText, UninstallRemovesOnlyTheServiceFiles) {
    AutostartConfig config;
    BootService::uninstall();
    // It acts only where /etc/vbox exists, which this test cannot arrange on
    // the real system; both outcomes are exact.
    if (!QFileInfo::exists("/etc/vbox")) {
        EXPECT_TRUE(commands.isEmpty());
        return;
    }
    EXPECT_EQ(
        commands,
        (QStringList{
            "/bin/rm -f /etc/vbox/autostart.cfg",
            quoted(bundle.runasuser()) +
                R"( root "/bin/launchctl unload /Library/LaunchDaemons/org.virtualbox.vboxautostart.plist")",
            "/bin/rm -f /Library/LaunchDaemons/org.virtualbox.vboxautostart.plist",
            R"(/bin/rm -rf "/Library/Application Support/Bramblet")",
        }));
}

TEST_F(CommandText, SandboxedCommandsQuoteEveryResolvedPath) {
    QTemporaryDir rootDir(QDir::tempPath() + "/root with blank XXXXXX");
    SystemPaths::setSandboxRoot(rootDir.path());
    QDir().mkpath(rootDir.path() + "/etc/vbox");
    writeExecutable(rootDir.path() + "/bin/launchctl", "#!/bin/sh\n");
    AutostartConfig config;
    BootService::uninstall();
    SystemPaths::setSandboxRoot(QString());
    const QString r = rootDir.path();
    EXPECT_EQ(
        commands,
        (QStringList{
            "/bin/rm -f " + quoted(r + "/etc/vbox/autostart.cfg"),
            quoted(bundle.runasuser()) + " root '" +
                quoted(r + "/bin/launchctl").replace("'", R"('\'')") + " unload " +
                quoted(r + "/Library/LaunchDaemons/org.virtualbox.vboxautostart.plist")
                    .replace("'", R"('\'')") +
                "'",
            "/bin/rm -f " + quoted(r + "/Library/LaunchDaemons/org.virtualbox.vboxautostart.plist"),
            "/bin/rm -rf " + quoted(r + "/Library/Application Support/Bramblet"),
        }));
}
