// SPDX-License-Identifier: GPL-3.0-or-later

// Puts VirtualBox's autostart service in place on a macOS host as a launchd
// daemon. Every change to a system folder is one shell command run with
// administrator rights; commands run one after the other and a failing one
// never stops the sequence.

#include "autostart/AutostartConfig.h"
#include "host/MacOSLayout.h"
#include "installers/InstallSteps.h"
#include "installers/PrivateWorkFolder.h"
#include "installers/ServiceInstaller.h"
#include "privileged/Authorise.h"
#include "privileged/InstallCommand.h"
#include "privileged/StepReport.h"
#include "support/BundlePaths.h"
#include "support/SystemPaths.h"

#include <QFile>
#include <QFileInfo>

using InstallCommand::command;
using InstallCommand::location;

using namespace MacOSLayout;

namespace {

const QString CHOWN = QStringLiteral("/usr/sbin/chown");

class MacOSInstaller final : public ServiceInstaller {
public:
    void install(const ServiceRequest& request) const override;
    void uninstall() const override;

private:
    // True when the launch daemon's property list was put in place.
    bool installLaunchDaemon(const PrivateWorkFolder& work) const;
};

// A file of the bundle put in place through the work folder, owned by root.
bool placeCopy(const PrivateWorkFolder& work, const QString& source, const QString& installed,
               uint workMode, const QString& mode) {
    return InstallSteps::copyIntoPlace(work, source, installed, QStringLiteral("root:wheel"), CHOWN,
                                       InstallSteps::Replace::RemoveThenMove, workMode, mode);
}

bool MacOSInstaller::installLaunchDaemon(const PrivateWorkFolder& work) const {
    StepReport::beginStep(QStringLiteral("Install VBoxAutostart plist and shell script"));
    const auto runasuser = Path::executablePath(RUNASUSER);
    if (!runasuser)
        return false;
    const auto plist = Path::resourcePath(LAUNCH_PLIST, QString());
    if (!plist)
        return false;
    const auto script = Path::resourcePath(LAUNCH_SH, QString());
    if (!script)
        return false;

    const QString support = APPLICATION_SUPPORT;
    const QString daemon = launchDaemonFile();
    const QString executable = QStringLiteral("0755");

    // The support folder is the service's own: a link there is replaced. /etc/vbox
    // is VirtualBox's too: a link there is left alone and nothing goes through it.
    const bool supportMade =
        InstallSteps::makeFolder(support, true, QStringLiteral("root:wheel"), CHOWN);
    if (InstallSteps::makeFolder(CONFIG_PATH, false, QStringLiteral("root:wheel"), CHOWN)) {
        runPrivileged(
            command(QStringLiteral("/bin/chmod"), {QStringLiteral("g+s"), location(CONFIG_PATH)}));
        runPrivileged(command(CHOWN, {QStringLiteral("root:admin"), location(CONFIG_PATH)}));
    }
    runPrivileged(
        command(QStringLiteral("/bin/launchctl"), {QStringLiteral("unload"), location(daemon)}));
    const bool daemonPlaced = placeCopy(work, *plist, daemon, 0644, QString());
    placeCopy(work, *runasuser, inSupport(RUNASUSER), 0755, executable);
    placeCopy(work, *script, inSupport(LAUNCH_SH), 0755, executable);
    if (supportMade)
        runPrivileged(command(
            CHOWN, {QStringLiteral("-R"), QStringLiteral("root:wheel"), location(support)}));
    return daemonPlaced;
}

void MacOSInstaller::install(const ServiceRequest& request) const {
    // Every file is written or copied with the user's own rights into a folder
    // no one else can enter, then moved into place by root; the folder goes
    // afterwards.
    const PrivateWorkFolder work(SystemPaths::tempFolder());
    const bool daemonPlaced = installLaunchDaemon(work);
    const QString pid = InstallSteps::processId();

    StepReport::beginStep(QStringLiteral("Write list of vm volumes"));
    QString volumeList;
    for (const QString& volume : request.volumes)
        volumeList += volume + QLatin1Char('\n');
    const QString volumesFile = work.writeNewFile(LAUNCH_VMS + QLatin1Char('.') + pid, volumeList);
    if (volumesFile.isEmpty())
        return StepReport::fail(QStringLiteral("work file"), QStringLiteral("cannot be written"));
    InstallSteps::moveIntoPlace(volumesFile, inSupport(LAUNCH_VMS), QStringLiteral("root:wheel"),
                                CHOWN, InstallSteps::Replace::RemoveThenMove);

    StepReport::beginStep(QStringLiteral("Write VBoxAutostart configuration file"));
    const QString writtenConfig =
        work.writeNewFile(CONFIG_NAME + QLatin1Char('.') + pid, request.configText);
    if (writtenConfig.isEmpty())
        return StepReport::fail(QStringLiteral("work file"), QStringLiteral("cannot be written"));
    InstallSteps::moveIntoPlace(writtenConfig, configFile(), QStringLiteral("root:admin"), CHOWN,
                                InstallSteps::Replace::RemoveThenMove);

    if (!request.startVMs)
        return;
    const auto runasuser = Path::executablePath(RUNASUSER);
    if (!runasuser)
        return;
    const QString load =
        InstallCommand::asUser(*runasuser, QStringLiteral("root"),
                               command(QStringLiteral("/bin/launchctl"),
                                       {QStringLiteral("load"), location(launchDaemonFile())}));
    // Whatever is at the property list's path is not what this install put
    // there: loading it would run something else at every boot.
    if (daemonPlaced)
        runPrivileged(load);
    else
        StepReport::fail(load, QStringLiteral("the launch daemon's property list was not put "
                                              "in place"));
}

void MacOSInstaller::uninstall() const {
    StepReport::beginStep(QStringLiteral("Uninstall VBoxAutostart configuration files"));
    // A link there, even a dangling one, is not passed over: its removal below
    // reports it.
    if (!AutostartConfig::entryExists(SystemPaths::resolve(CONFIG_PATH)))
        return;
    const auto runasuser = Path::executablePath(RUNASUSER);
    // The daemon cannot be unloaded without it: remove nothing, and say why.
    if (!runasuser) {
        StepReport::fail(RUNASUSER,
                         QStringLiteral("missing from the program's files; nothing removed"));
        return;
    }

    const QString daemon = launchDaemonFile();
    // Only the service's own file: other software may keep files in /etc/vbox.
    InstallSteps::removeFile(configFile());
    runPrivileged(InstallCommand::asUser(
        *runasuser, QStringLiteral("root"),
        command(QStringLiteral("/bin/launchctl"), {QStringLiteral("unload"), location(daemon)})));
    InstallSteps::removeFile(daemon);
    InstallSteps::removeFolder(APPLICATION_SUPPORT);
}

} // namespace

namespace Installers {

const ServiceInstaller& macosInstaller() {
    static const MacOSInstaller installer;
    return installer;
}

} // namespace Installers
