// SPDX-License-Identifier: GPL-3.0-or-later

// bramblet-cli under the Linux host profile: VirtualBox in /usr/bin, the boot
// service as a systemd unit.
#include "CliFixture.h"

#include "installers/SystemdUnit.h"
#include "support/Volumes.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <sys/stat.h>

namespace {

// The packaged unit's host path; like every path here it is absolute on the host and goes through
// path() to land inside the sandbox.
const QString UNIT = "/usr/lib/systemd/system/bramblet-vboxautostart.service";
// The drop-in that overrides the packaged unit; unitLines() reads it after the unit, so its values
// come last.
const QString DROP_IN = "/etc/systemd/system/bramblet-vboxautostart.service.d/bramblet.conf";
// Folder of the helper programs; uninstall removes it whole, which the check at the end of the
// install test covers.
const QString LIB = "/usr/libexec/bramblet";

// Passing "linux" to CliTest selects the Linux host profile for every test of this fixture.
class LinuxCli : public CliTest {
protected:
    LinuxCli() : CliTest(QStringLiteral("linux")) {}

    // Maps a host path into the sandbox, e.g. "/etc/vbox" becomes root + "/etc/vbox".
    QString path(const QString& absolute) const { return sandbox.root() + absolute; }
    // Collects the value of each "key=" line from the unit and then the drop-in, in that order;
    // "ExecStart=" yields "" and "TimeoutStopSec=135" yields "135", so a drop-in's reset shows as
    // an empty entry.
    QStringList unitLines(const QString& key) const {
        QStringList lines;
        for (const QString& line :
             (readFile(path(UNIT)) + '\n' + readFile(path(DROP_IN))).split('\n'))
            if (line.startsWith(key + "="))
                lines << line.mid(key.size() + 1);
        return lines;
    }
};

// lstat reports a symlink's own mode, not its target's; masking with 07777 keeps the permission
// bits with setuid, setgid and sticky, and a failed lstat gives 0, which equals none of the
// expected modes.
uint modeOf(const QString& file) {
    struct stat info {};
    return ::lstat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

// Under the Linux profile VBoxManage is looked for in /usr/bin with no /Applications present; once
// it is removed, the listing fails with code 1 and names the sandboxed path it tried.
TEST_F(LinuxCli, VirtualBoxInUsrBinIsFoundAndNoMacOSPathIsNeeded) {
    EXPECT_FALSE(QFileInfo::exists(path("/Applications")));
    machine("alice", "Web");
    const CliRun run = cli({"--host", "linux", "vms", "alice"});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("Web")) << run.out.toStdString();

    ASSERT_TRUE(QFile::remove(path("/usr/bin/VBoxManage")));
    const CliRun missing = cli({"--host", "linux", "vms", "alice"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(
        missing.err.contains("VirtualBox is not installed (no " + path("/usr/bin/VBoxManage")))
        << missing.err.toStdString();
}

TEST_F(LinuxCli, InstallWritesTheDropInAndUninstallNeverStopsIt) {
    machine("alice", "Web", true);
    machine("bob", "Mail", true);
    machine("bob", "Idle", false);
    // One volume for each machine set to start; Idle is left out because it is not set to start,
    // and "?" stands where no volume is found, so the comparison below fails.
    QSet<QString> volumes;
    for (const auto& [user, name] : {std::pair{"alice", "Web"}, std::pair{"bob", "Mail"}})
        volumes.insert(volumeForFile(settingsFileOf(user, name)).value_or("?"));
    // A file of VirtualBox's own in /etc/vbox, written so the test can check later that uninstall
    // leaves it unchanged.
    ASSERT_TRUE(writeFile(path("/etc/vbox/networks.conf"), "* 10.0.0.0/8\n"));

    const CliRun install = cli({"install", "--yes", "--start-vms"});
    ASSERT_EQ(install.code, 0) << install.err.toStdString() << install.out.toStdString();

    EXPECT_EQ(readFile(path("/etc/vbox/autostart.cfg")), cli({"config"}).out);
    // Waited for (Wants= and After= on each mount unit), never required.
    QStringList mounts = SystemdUnit::waitedMounts(readFile(path(DROP_IN)));
    // No RequiresMountsFor= line in either file, so a missing mount cannot keep the service from
    // starting.
    EXPECT_TRUE(unitLines("RequiresMountsFor").isEmpty());
    // Both lists are sorted because the set's order and the drop-in's order of mounts need not
    // agree.
    QStringList expectedVolumes(volumes.begin(), volumes.end());
    mounts.sort();
    expectedVolumes.sort();
    EXPECT_EQ(mounts, expectedVolumes);
    const QString tail = " " + path("/usr/lib/virtualbox/VBoxAutostart") + " " +
                         path("/etc/vbox/autostart.cfg") + " " + path("/usr/bin/VBoxManage");
    // The drop-in replaces the packaged unit's commands with this host's.
    EXPECT_EQ(unitLines("ExecStart").mid(1),
              (QStringList{"", path(LIB + "/VBoxAutostartLinux.sh") + " start" + tail}));
    // mid(1) skips the packaged unit's own line; the drop-in then gives an empty reset followed by
    // this host's command.
    EXPECT_EQ(unitLines("ExecStop").mid(1),
              (QStringList{"", path(LIB + "/VBoxAutostartLinux.sh") + " stop" + tail}));
    // alice and bob stop side by side, one machine each of the stop type
    // VirtualBox reports for a new machine, disabled: no stop of their own to
    // wait for beyond starting VBoxSVC, then the save and power-off.
    EXPECT_EQ(unitLines("TimeoutStopSec").last(), QString::number(30 + 60 + 15 + 30));
    // The helper programs must be executable (0755), while the unit, drop-in and configuration are
    // plain readable files (0644).
    for (const char* name : {"VBoxAutostartLinux.sh", "runasuser", "vboxusers.sh"})
        EXPECT_EQ(modeOf(path(LIB + "/" + name)), 0755u) << name;
    EXPECT_EQ(modeOf(path(UNIT)), 0644u);
    EXPECT_EQ(modeOf(path(DROP_IN)), 0644u);
    EXPECT_EQ(modeOf(path("/etc/vbox/autostart.cfg")), 0644u);
    // With --start-vms the service is started as well as enabled; the daemon-reload comes first so
    // systemd has read the new unit before enabling it.
    EXPECT_EQ(sandbox.systemctlCalls(), "daemon-reload\nenable bramblet-vboxautostart.service\n"
                                        "start bramblet-vboxautostart.service\n");
    // Every ownership change goes to root:root; SkipEmptyParts drops the empty piece after the
    // last newline.
    for (const QString& call : sandbox.chownCalls().split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(call.startsWith("root:root ")) << call.toStdString();

    const CliRun status = cli({"status", "--json"});
    EXPECT_EQ(status.json()["host"], "linux");
    EXPECT_EQ(status.json()["installed"], true);
    EXPECT_EQ(status.json()["enabled"], true);

    // The service runs: its stop stays in place for the shutdown, with the
    // drop-in's stop time kept in /run (gone at the next boot).
    const QString dropIn = readFile(path(DROP_IN));
    const CliRun uninstall = cli({"uninstall", "--yes"});
    ASSERT_EQ(uninstall.code, 0) << uninstall.err.toStdString();
    EXPECT_TRUE(uninstall.out.contains("stopped by their stop types when this computer shuts "
                                       "down"))
        << uninstall.out.toStdString();
    // The drop-in is copied byte for byte into /run's unit folder, so the stop command and time
    // stay in force until the shutdown.
    EXPECT_EQ(readFile(path("/run/systemd/system/bramblet-vboxautostart.service.d/bramblet.conf")),
              dropIn);
    // QFileInfo(DROP_IN).path() is the drop-in's folder, which must go too, not only the file
    // inside it.
    for (const QString& gone :
         {UNIT, LIB, DROP_IN, QFileInfo(DROP_IN).path(), QStringLiteral("/etc/vbox/autostart.cfg")})
        EXPECT_FALSE(QFileInfo::exists(path(gone))) << gone.toStdString();
    EXPECT_EQ(readFile(path("/etc/vbox/networks.conf")), "* 10.0.0.0/8\n");
    const QString calls = sandbox.systemctlCalls();
    // Uninstall disables and then reloads; no call since the install contains "stop", so the
    // running service is not stopped.
    EXPECT_TRUE(calls.endsWith("disable bramblet-vboxautostart.service\ndaemon-reload\n"))
        << calls.toStdString();
    EXPECT_FALSE(calls.contains("stop")) << calls.toStdString();
    EXPECT_EQ(cli({"status", "--json"}).json()["enabled"], false);

    // Nothing there: nothing changes.
    ASSERT_EQ(cli({"uninstall", "--yes"}).code, 0);
    // A second uninstall with nothing installed adds no systemctl call.
    EXPECT_EQ(sandbox.systemctlCalls(), calls);
}

TEST_F(LinuxCli, VirtualBoxsOwnAutostartServiceIsNamedBeforeInstalling) {
    machine("alice", "Web", true);
    ASSERT_TRUE(writeFile(path("/etc/default/virtualbox"), "VBOXAUTOSTART_DB=/etc/vbox\n"));
    const QString wants = path("/etc/systemd/system/multi-user.target.wants");
    // With only /etc/default/virtualbox present, VirtualBox's service is not enabled, so install
    // says nothing of it.
    const CliRun quiet = cli({"install", "--yes"});
    EXPECT_FALSE(quiet.out.contains("vboxautostart-service")) << quiet.out.toStdString();
    ASSERT_TRUE(QDir().mkpath(wants));
    const QString theirs = path("/lib/systemd/system/vboxautostart-service.service");
    ASSERT_TRUE(writeFile(theirs, "[Service]\n"));
    // The symlink in multi-user.target.wants is the same link systemctl enable makes, so the
    // service counts as enabled.
    ASSERT_TRUE(QFile::link(theirs, wants + "/vboxautostart-service.service"));
    const CliRun noted = cli({"install", "--yes"});
    EXPECT_TRUE(noted.out.contains("VirtualBox's own autostart service (vboxautostart-service) "
                                   "is enabled"))
        << noted.out.toStdString();
    // The unit conflicts with it, so only one of the two runs at boot: doctor
    // names it as a problem whatever VBOXAUTOSTART_DB says.
    EXPECT_EQ(unitLines("Conflicts"), QStringList{"vboxautostart-service.service"});
    // Without the defaults file, doctor still reports the enabled service, which shows the report
    // does not depend on VBOXAUTOSTART_DB.
    ASSERT_TRUE(QFile::remove(path("/etc/default/virtualbox")));
    const CliRun doctor = cli({"doctor"});
    EXPECT_EQ(doctor.code, 1);
    EXPECT_TRUE(doctor.out.contains("problem  VirtualBox's own autostart service "
                                    "vboxautostart-service.service is enabled too"))
        << doctor.out.toStdString();
    EXPECT_TRUE(doctor.out.contains("-> systemctl disable vboxautostart-service.service"))
        << doctor.out.toStdString();
    ASSERT_TRUE(QFile::remove(wants + "/vboxautostart-service.service"));
    // Once the link is removed, doctor no longer names the service.
    EXPECT_FALSE(cli({"doctor"}).out.contains("vboxautostart-service")) << doctor.out.toStdString();
}

// VirtualBox's folder keeps its owner, group and mode, unless others could swap
// root's files in it; a configuration written by hand survives as a backup.
TEST_F(LinuxCli, VirtualBoxsFolderAndAHandWrittenConfigurationAreKept) {
    machine("alice", "Web", true);
    const QString folder = path("/etc/vbox");
    const QString config = path("/etc/vbox/autostart.cfg");
    const QByteArray handWritten = "# mine\ndefault_policy = allow\n";
    ASSERT_TRUE(QDir().mkpath(folder));
    // 01775 sets the sticky bit, so others cannot swap root's files even though the group may
    // write, and install keeps this mode.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01775), 0);
    QFile own(config);
    ASSERT_TRUE(own.open(QIODevice::WriteOnly) && own.write(handWritten) == handWritten.size());
    own.close();

    const CliRun install = cli({"install", "--yes"});
    ASSERT_EQ(install.code, 0) << install.err.toStdString() << install.out.toStdString();
    EXPECT_EQ(modeOf(folder), 01775u);
    // A hand-written configuration is kept under a name that starts
    // "autostart.cfg.before-bramblet-"; exactly one such copy is expected.
    const QStringList backups =
        QDir(folder).entryList({"autostart.cfg.before-bramblet-*"}, QDir::Files);
    ASSERT_EQ(backups.size(), 1) << backups.join(' ').toStdString();
    QFile backup(folder + "/" + backups.first());
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), handWritten);
    EXPECT_TRUE(install.out.contains("Note: " + config +
                                     " was not written by Bramblet; it is kept "
                                     "as " +
                                     folder + "/" + backups.first()))
        << install.out.toStdString();
    EXPECT_EQ(readFile(config), cli({"config"}).out);

    // Its own file is replaced without a second backup, and removed on uninstall.
    ASSERT_EQ(cli({"install", "--yes"}).code, 0);
    // "autostart.cfg.*" does not match autostart.cfg itself, so the list holds only backups; a
    // second install must not add one.
    EXPECT_EQ(QDir(folder).entryList({"autostart.cfg.*"}, QDir::Files), backups);
    ASSERT_EQ(cli({"uninstall", "--yes"}).code, 0);
    EXPECT_FALSE(QFileInfo::exists(config));
    EXPECT_EQ(modeOf(folder), 01775u);
}

TEST_F(LinuxCli, UninstallLeavesAConfigurationItDidNotWrite) {
    machine("alice", "Web", true);
    ASSERT_EQ(cli({"install", "--yes"}).code, 0);
    const QString config = path("/etc/vbox/autostart.cfg");
    // A file put in place after install is not Bramblet's, so uninstall must keep it while still
    // removing the unit.
    ASSERT_TRUE(QFile::remove(config));
    ASSERT_TRUE(writeFile(config, "default_policy = deny\n"));
    const CliRun uninstall = cli({"uninstall", "--yes"});
    ASSERT_EQ(uninstall.code, 0) << uninstall.err.toStdString();
    EXPECT_EQ(readFile(config), "default_policy = deny\n");
    EXPECT_TRUE(uninstall.out.contains("Note: " + config +
                                       " was not written by Bramblet; it is "
                                       "left in place."))
        << uninstall.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path(UNIT)));
}

// A folder others may write into without the sticky bit is closed to them;
// the other bits stay.
TEST_F(LinuxCli, AnOpenVirtualBoxFolderIsClosedToOthers) {
    machine("alice", "Web", true);
    const QString folder = path("/etc/vbox");
    ASSERT_TRUE(QDir().mkpath(folder));
    // 0777 without the sticky bit lets others write; install clears the group and other write
    // bits, giving 0755, and keeps the rest.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    ASSERT_EQ(cli({"install", "--yes"}).code, 0);
    EXPECT_EQ(modeOf(folder), 0755u);
}
