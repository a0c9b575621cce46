// SPDX-License-Identifier: GPL-3.0-or-later

// SPDX-License-Identifier: GPL-3.0-or-later
// Puts the Linux host's boot service in place as a systemd unit. Without root
// (the window's session, the command line through sudo) that is the
// privileged helper's install and uninstall operations (tools/admin), all or
// nothing. Already root, each change to a system folder is one command of its
// own, run one after the other; a failing one never stops the sequence.

#include "autostart/AutostartConfig.h"
#include "host/HostProfile.h"
#include "host/LinuxLayout.h"
#include "installers/InstallSteps.h"
#include "installers/PrivateWorkFolder.h"
#include "installers/ServiceInstaller.h"
#include "installers/SystemdUnit.h"
#include "privileged/Authorise.h"
#include "privileged/InstallCommand.h"
#include "privileged/StepReport.h"
#include "support/BundlePaths.h"
#include "support/SystemPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using InstallCommand::command;
using InstallCommand::location;

using namespace LinuxLayout;

namespace {

const QString CHOWN = QStringLiteral("/bin/chown");
const QString CHMOD = QStringLiteral("/bin/chmod");
const QString ROOT_ROOT = QStringLiteral("root:root");

void setOwnerAndMode(const QString& path, const QString& mode) {
    runPrivileged(command(CHMOD, {mode, location(path)}));
    runPrivileged(command(CHOWN, {ROOT_ROOT, location(path)}));
}

bool isFolder(const QString& path) {
    const QFileInfo info(SystemPaths::resolve(path));
    return info.isDir() && !info.isSymLink();
}

// A folder others may write into without the sticky bit would let them swap
// the files root reads from it; with the bit (VirtualBox's database layout,
// 1775) they cannot touch root's files, and the folder is left as it is.
void closeToOthers(const QString& folder) {
    struct stat info {};
    if (::stat(QFile::encodeName(SystemPaths::resolve(folder)).constData(), &info) != 0)
        return;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX))
        runPrivileged(command(CHMOD, {QStringLiteral("go-w"), location(folder)}));
}

enum class Ownership { Nothing, Ours, Theirs };

// Whether the configuration file in place is one this program rendered. One it
// cannot read, and a link, are the administrator's.
Ownership configIsOurs() {
    const QString path = SystemPaths::resolve(CONFIG_FILE);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return Ownership::Nothing;
    if (info.isSymLink() || !info.isFile())
        return info.isDir() ? Ownership::Nothing : Ownership::Theirs;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Ownership::Theirs;
    // The header is all that tells: read no more than it.
    return AutostartConfig::isRenderedConfig(file.read(256)) ? Ownership::Ours : Ownership::Theirs;
}

// A configuration written by hand is moved aside, dated, before the rendered
// one takes its place. False when it is there and could not be kept: then it
// is not replaced either.
bool keepHandWrittenConfig() {
    if (configIsOurs() != Ownership::Theirs)
        return true;
    // A name nobody can guess, so nobody can squat it beforehand.
    quint64 words[2];
    QRandomGenerator::system()->fillRange(words);
    const QString backup = CONFIG_FILE + QStringLiteral(".before-bramblet-") +
                           QString::number(words[0], 16).rightJustified(16, QLatin1Char('0')) +
                           QString::number(words[1], 16).rightJustified(16, QLatin1Char('0'));
    if (!InstallSteps::keepAsBackup(CONFIG_FILE, backup))
        return false;
    StepReport::note(QStringLiteral("%1 was not written by Bramblet; it is kept as %2.")
                         .arg(SystemPaths::resolve(CONFIG_FILE), SystemPaths::resolve(backup)));
    return true;
}

// What the helper said, line by line: a configuration kept aside is a note,
// anything else of a failed run is the failure's text.
void reportHelper(const QString& step, const ToolOutcome& run) {
    const QStringList lines = run.errorOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        if (line.contains(QStringLiteral("was not written by Bramblet")))
            StepReport::note(line);
    if (run.succeeded())
        return;
    QStringList rest;
    for (const QString& line : lines)
        if (!line.contains(QStringLiteral("was not written by Bramblet")))
            rest << line;
    ToolOutcome shown = run;
    shown.errorOutput = rest.join(QLatin1Char('\n'));
    StepReport::fail(step, shown.started ? shown.failure() : run.notRunReason);
}

void helperInstall(const ServiceRequest& request) {
    StepReport::beginStep(QStringLiteral("Install the VBoxAutostart systemd unit, its scripts and "
                                         "the configuration file"));
    // The helper writes every file from its own bundle and the arguments, and
    // puts everything back when a step fails: the unit is enabled only when
    // all of it is in place.
    QStringList arguments{QStringLiteral("install"), QString::number(request.machineCount)};
    if (request.startVMs)
        arguments << QStringLiteral("--start");
    for (const QString& volume : request.volumes)
        arguments << QStringLiteral("--volume") << volume;
    for (const QStringList& types : request.stopTypesPerUser)
        arguments << QStringLiteral("--stop-types") << types.join(QLatin1Char(','));
    const ToolOutcome run = runAdminOperation(arguments, request.configText.toUtf8());
    reportHelper(QStringLiteral("bramblet-admin install"), run);
}

void helperUninstall() {
    StepReport::beginStep(QStringLiteral("Uninstall VBoxAutostart configuration files"));
    const QStringList paths = Host::linuxHost().installedPaths();
    if (std::none_of(paths.cbegin(), paths.cend(), AutostartConfig::entryExists))
        return;
    // Disabled only: stopping the unit now would shut the running machines down.
    const ToolOutcome run = runAdminOperation({QStringLiteral("uninstall")});
    for (const QString& line : run.errorOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.contains(QStringLiteral("was not written by Bramblet")))
            StepReport::note(line);
    if (!run.succeeded())
        StepReport::fail(QStringLiteral("bramblet-admin uninstall"),
                         run.started ? run.failure() : run.notRunReason);
}

// Whether the changes are made by this process itself (it is root, or the
// demo's sandbox): then no helper is started for them.
bool inProcess() {
    return geteuid() == 0 ||
           (SystemPaths::isSandboxed() && qgetenv("BRAMBLET_PRIVILEGES") == "direct");
}

class LinuxInstaller final : public ServiceInstaller {
public:
    void install(const ServiceRequest& request) const override;
    void uninstall() const override;
};

void LinuxInstaller::install(const ServiceRequest& request) const {
    if (!inProcess())
        return helperInstall(request);
    StepReport::beginStep(QStringLiteral("Install VBoxAutostart systemd unit and scripts"));
    const auto runasuser = Path::executablePath(RUNASUSER);
    const auto startScript = Path::resourcePath(START_SCRIPT, QString());
    const auto usersScript = Path::scriptPath(USERS_SCRIPT);
    // Without its programs the unit would fail at every boot: put nothing in place.
    if (!runasuser || !startScript || !usersScript) {
        StepReport::fail(QStringLiteral("runasuser, %1, %2").arg(START_SCRIPT, USERS_SCRIPT),
                         QStringLiteral("missing from the program's files; nothing installed"));
        return;
    }

    // Every file is copied or written with the user's own rights into a folder no
    // one else can enter, then moved into place by root; the folder goes afterwards.
    const PrivateWorkFolder work(SystemPaths::tempFolder());
    const QString pid = InstallSteps::processId();
    const QString executable = QStringLiteral("0755");

    // The script folder is the service's own: a link there is replaced. /etc/vbox
    // is VirtualBox's too: a link there is left alone and nothing goes through it.
    if (InstallSteps::makeFolder(LIB_FOLDER, true, ROOT_ROOT, CHOWN))
        setOwnerAndMode(LIB_FOLDER, executable);
    for (const QString& source : {*runasuser, *startScript, *usersScript})
        InstallSteps::copyIntoPlace(work, source, inLib(QFileInfo(source).fileName()), ROOT_ROOT,
                                    CHOWN, InstallSteps::Replace::MoveOver, 0755, executable);
    const bool hadConfigFolder = isFolder(CONFIG_PATH);
    if (InstallSteps::makeFolder(CONFIG_PATH, false, ROOT_ROOT, CHOWN)) {
        if (!hadConfigFolder)
            setOwnerAndMode(CONFIG_PATH, executable);
        else
            closeToOthers(CONFIG_PATH);
    }
    // Present wherever systemd runs; made for a freshly prepared root all the same.
    InstallSteps::makeFolder(UNIT_FOLDER, false, ROOT_ROOT, CHOWN);

    StepReport::beginStep(QStringLiteral("Write the systemd unit"));
    SystemdUnitInput unit;
    // Inside a sandbox the unit names the sandbox's copies, so it can be run there.
    unit.startScript = SystemPaths::resolve(inLib(START_SCRIPT));
    unit.vboxAutostart = SystemPaths::resolve(Host::linuxHost().vboxAutostartPath());
    unit.configFile = SystemPaths::resolve(CONFIG_FILE);
    unit.volumes = request.volumes;
    unit.vboxManage = Host::linuxHost().vboxManagePath();
    unit.machineCount = request.machineCount;
    unit.stopTypesPerUser = request.stopTypesPerUser;
    const QString writtenUnit =
        work.writeNewFile(UNIT_NAME + QLatin1Char('.') + pid, SystemdUnit::render(unit));
    if (writtenUnit.isEmpty())
        return StepReport::fail(QStringLiteral("work file"), QStringLiteral("cannot be written"));
    const bool unitPlaced =
        InstallSteps::moveIntoPlace(writtenUnit, unitFile(), ROOT_ROOT, CHOWN,
                                    InstallSteps::Replace::MoveOver, QStringLiteral("0644"));

    StepReport::beginStep(QStringLiteral("Write VBoxAutostart configuration file"));
    const QString writtenConfig =
        work.writeNewFile(QStringLiteral("autostart.cfg.") + pid, request.configText);
    if (writtenConfig.isEmpty())
        return StepReport::fail(QStringLiteral("work file"), QStringLiteral("cannot be written"));
    if (keepHandWrittenConfig())
        InstallSteps::moveIntoPlace(writtenConfig, CONFIG_FILE, ROOT_ROOT, CHOWN,
                                    InstallSteps::Replace::MoveOver, QStringLiteral("0644"));

    runPrivileged(command(SYSTEMCTL, {QStringLiteral("daemon-reload")}));
    QStringList actions{QStringLiteral("enable")};
    if (request.startVMs)
        actions << QStringLiteral("start");
    for (const QString& action : actions) {
        const QString line = command(SYSTEMCTL, {action, UNIT_NAME});
        // Whatever unit is at its path is not the one just written: enabling or
        // starting it would run something this install did not put there.
        if (unitPlaced)
            runPrivileged(line);
        else
            StepReport::fail(line, QStringLiteral("the unit file was not put in place"));
    }
}

void LinuxInstaller::uninstall() const {
    if (!inProcess())
        return helperUninstall();
    StepReport::beginStep(QStringLiteral("Uninstall VBoxAutostart configuration files"));
    const QStringList paths = Host::linuxHost().installedPaths();
    if (std::none_of(paths.cbegin(), paths.cend(), AutostartConfig::entryExists))
        return;
    // Disabled only: stopping the unit now would shut the running machines down.
    if (QFileInfo::exists(SystemPaths::resolve(unitFile())))
        runPrivileged(command(SYSTEMCTL, {QStringLiteral("disable"), UNIT_NAME}));
    // Only the service's own file: VirtualBox keeps its own files in /etc/vbox.
    if (configIsOurs() != Ownership::Theirs)
        InstallSteps::removeFile(CONFIG_FILE);
    else
        StepReport::note(QStringLiteral("%1 was not written by Bramblet; it is left in place.")
                             .arg(SystemPaths::resolve(CONFIG_FILE)));
    InstallSteps::removeFile(unitFile());
    InstallSteps::removeFolder(LIB_FOLDER);
    runPrivileged(command(SYSTEMCTL, {QStringLiteral("daemon-reload")}));
}

} // namespace

namespace Installers {

const ServiceInstaller& linuxInstaller() {
    static const LinuxInstaller installer;
    return installer;
}

} // namespace Installers
