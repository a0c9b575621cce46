// Installing and removing VirtualBox's autostart boot service. Every change to a
// system folder is one shell command run with administrator rights; commands run
// one after the other and a failing one never stops the sequence.

#include "privileged/Authorise.h"
#include "autostart/AutostartConfig.h"
#include "autostart/InstallCommand.h"
#include "autostart/PrivateWorkFolder.h"
#include "support/BundlePaths.h"
#include "support/Log.h"
#include "support/SystemPaths.h"

#include <QCoreApplication>
#include <QFileInfo>

using InstallCommand::bundleFile;
using InstallCommand::command;
using InstallCommand::location;

namespace {

// The helper's file name, found in the bundle and installed under the same name in the application
// support folder.
const QString RUNASUSER = QStringLiteral("runasuser");

QString processId() {
    // The process id is added to the work file names so that two running instances never write the
    // same name.
    return QString::number(QCoreApplication::applicationPid());
}

// Replaces the installed file with the one written in the work folder, owned by `owner`.
void moveIntoPlace(const QString& written, const QString& installed, const QString& owner) {
    // The old file is removed before the move, and the owner is set only after the file is in
    // place, because chown names the installed path.
    runPrivileged(command(QStringLiteral("/bin/rm"), {QStringLiteral("-f"), location(installed)}));
    runPrivileged(command(QStringLiteral("/bin/mv"),
                          {InstallCommand::resolvedPath(written), location(installed)}));
    runPrivileged(command(QStringLiteral("/usr/sbin/chown"), {owner, location(installed)}));
}

} // namespace

void AutostartConfig::installLaunchDaemon() {
    log(QStringLiteral("Install VBoxAutostart plist and shell script"), Logger::TMP_LOG);
    // Each bundle file is looked up before any privileged command runs, so if one is missing
    // nothing on the system is changed.
    const auto runasuser = Path::executablePath(RUNASUSER);
    if (!runasuser)
        return;
    const auto plist = Path::resourcePath(m_launch_plist, QString());
    if (!plist)
        return;
    const auto script = Path::resourcePath(m_launch_sh, QString());
    if (!script)
        return;

    const QString support = m_application_support;
    const QString daemon = launchDaemonFile();
    const QString installedRunasuser = support + QLatin1Char('/') + RUNASUSER;
    const QString installedScript = support + QLatin1Char('/') + m_launch_sh;

    runPrivileged(command(QStringLiteral("/bin/mkdir"), {QStringLiteral("-p"), location(support)}));
    runPrivileged(
        command(QStringLiteral("/bin/mkdir"), {QStringLiteral("-p"), location(m_config_path)}));
    // Setting setgid on the config folder makes files created in it take the folder's group, which
    // the chown that follows sets to admin.
    runPrivileged(
        command(QStringLiteral("/bin/chmod"), {QStringLiteral("g+s"), location(m_config_path)}));
    runPrivileged(command(QStringLiteral("/usr/sbin/chown"),
                          {QStringLiteral("root:admin"), location(m_config_path)}));
    // The service is unloaded before its plist is overwritten; if it was not loaded this command
    // fails and, like any failing command, the sequence goes on.
    runPrivileged(
        command(QStringLiteral("/bin/launchctl"), {QStringLiteral("unload"), location(daemon)}));
    // The trailing slash makes cp copy into the folder under the plist's own name; the chown that
    // follows addresses it as launchDaemonFile(), so the two names must agree.
    runPrivileged(command(QStringLiteral("/bin/cp"),
                          {bundleFile(*plist), location(m_launch_daemons + QLatin1Char('/'))}));
    runPrivileged(command(QStringLiteral("/usr/sbin/chown"),
                          {QStringLiteral("root:wheel"), location(daemon)}));
    runPrivileged(command(QStringLiteral("/bin/cp"),
                          {bundleFile(*runasuser), location(support + QLatin1Char('/'))}));
    runPrivileged(command(QStringLiteral("/bin/chmod"),
                          {QStringLiteral("0755"), location(installedRunasuser)}));
    runPrivileged(command(QStringLiteral("/usr/sbin/chown"),
                          {QStringLiteral("root:wheel"), location(installedRunasuser)}));
    runPrivileged(command(QStringLiteral("/bin/cp"),
                          {bundleFile(*script), location(support + QLatin1Char('/'))}));
    runPrivileged(
        command(QStringLiteral("/bin/chmod"), {QStringLiteral("0755"), location(installedScript)}));
    runPrivileged(command(QStringLiteral("/usr/sbin/chown"),
                          {QStringLiteral("root:wheel"), location(installedScript)}));
    // The recursive chown at the end makes every file in the support folder root:wheel, including
    // any left there by an earlier install.
    runPrivileged(command(QStringLiteral("/usr/sbin/chown"),
                          {QStringLiteral("-R"), QStringLiteral("root:wheel"), location(support)}));
}

void AutostartConfig::install(const QSet<QString>& volumes, bool startVMs) {
    // The service files are installed first, then the two data files.
    installLaunchDaemon();

    // The two files are written with the user's own rights into a folder no one
    // else can enter, then moved into place by root; the folder goes afterwards.
    const PrivateWorkFolder work(SystemPaths::tempFolder());
    const QString pid = processId();

    log(QStringLiteral("Write list of vm volumes"), Logger::TMP_LOG);
    // Sorting makes the file depend only on the set, with one volume per line and a trailing
    // newline: {"/Volumes/B", "/Volumes/A"} gives "/Volumes/A\n/Volumes/B\n", and an empty set
    // gives an empty file.
    QStringList sortedVolumes(volumes.begin(), volumes.end());
    sortedVolumes.sort();
    QString volumeList;
    for (const QString& volume : sortedVolumes)
        volumeList += volume + QLatin1Char('\n');
    const QString volumesFile =
        work.writeNewFile(m_launch_vms + QLatin1Char('.') + pid, volumeList);
    // An empty path means the file could not be written; the installed volume list and config are
    // then left as they were.
    if (volumesFile.isEmpty())
        return;
    moveIntoPlace(volumesFile, m_application_support + QLatin1Char('/') + m_launch_vms,
                  QStringLiteral("root:wheel"));

    log(QStringLiteral("Write VBoxAutostart configuration file"), Logger::TMP_LOG);
    const QString writtenConfig =
        work.writeNewFile(m_config_name + QLatin1Char('.') + pid, renderConfig());
    // If this write fails, the new volume list is already in place next to the previous config.
    if (writtenConfig.isEmpty())
        return;
    moveIntoPlace(writtenConfig, configFile(), QStringLiteral("root:admin"));

    // Without startVMs the files are installed but the service is not loaded here.
    if (!startVMs)
        return;
    const auto runasuser = Path::executablePath(RUNASUSER);
    if (!runasuser)
        return;
    const QString daemon = launchDaemonFile();
    // launchctl load runs as root through the runasuser helper, inside the privileged command.
    runPrivileged(InstallCommand::asUser(
        *runasuser, QStringLiteral("root"),
        command(QStringLiteral("/bin/launchctl"), {QStringLiteral("load"), location(daemon)})));
}

void AutostartConfig::uninstall() {
    log(QStringLiteral("Uninstall VBoxAutostart configuration files"), Logger::TMP_LOG);
    // Nothing is removed when the config folder does not exist.
    if (!QFileInfo::exists(SystemPaths::resolve(m_config_path)))
        return;
    const auto runasuser = Path::executablePath(RUNASUSER);
    if (!runasuser)
        return;

    const QString daemon = launchDaemonFile();
    // Only the service's own file: other software may keep files in /etc/vbox.
    runPrivileged(
        command(QStringLiteral("/bin/rm"), {QStringLiteral("-f"), location(configFile())}));
    // The unload runs before the plist is deleted, because launchctl is given the plist's path.
    runPrivileged(InstallCommand::asUser(
        *runasuser, QStringLiteral("root"),
        command(QStringLiteral("/bin/launchctl"), {QStringLiteral("unload"), location(daemon)})));
    runPrivileged(command(QStringLiteral("/bin/rm"), {QStringLiteral("-f"), location(daemon)}));
    // Removes the whole support folder with the helper, the start script and the volume list.
    runPrivileged(command(QStringLiteral("/bin/rm"),
                          {QStringLiteral("-rf"), location(m_application_support)}));
}
