// SPDX-License-Identifier: GPL-3.0-or-later

// Puts the Linux host's boot service in place: the unit and its programs are the bramblet-cli
// package's files; install writes the host's own drop-in and the configuration and enables the
// unit. Without root (the window's session, the command line through sudo) that is the
// privileged helper's install and uninstall operations (tools/admin), all or nothing. Already
// root (or the demo's sandbox), each change to a system folder is one command of its own, run
// one after the other; a failing one never stops the sequence.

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
#include "support/ChildProcess.h"
#include "support/Shell.h"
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

// Whether the file's first bytes carry the mark Bramblet writes into its units.
bool writtenByBramblet(const QString& path) {
    QFile file(SystemPaths::resolve(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(256).startsWith("# Written by Bramblet");
}

// The pieces the package installs, in place for the unit to run. In a sandbox,
// where no package is installed, this program's own copies stand in for them;
// on a host they must be the package's: false (told) when one is missing.
bool packagedPiecesInPlace(const PrivateWorkFolder& work) {
    const QStringList programs{RUNASUSER, START_SCRIPT, USERS_SCRIPT};
    if (!SystemPaths::isSandboxed()) {
        QStringList missing;
        for (const QString& piece :
             {unitFile(), inLib(RUNASUSER), inLib(START_SCRIPT), inLib(USERS_SCRIPT)})
            if (!QFileInfo(SystemPaths::resolve(piece)).isFile())
                missing << piece;
        if (missing.isEmpty())
            return true;
        StepReport::fail(missing.join(QStringLiteral(", ")),
                         QStringLiteral("missing: the boot service's unit and programs come with "
                                        "the bramblet-cli package; install it, then install "
                                        "again. Nothing installed"));
        return false;
    }
    const auto runasuser = Path::executablePath(RUNASUSER);
    const auto startScript = Path::resourcePath(START_SCRIPT, QString());
    const auto usersScript = Path::scriptPath(USERS_SCRIPT);
    const auto unit = bundledUnit();
    // Without its programs the unit would fail at every boot: put nothing in place.
    if (!runasuser || !startScript || !usersScript || !unit) {
        StepReport::fail(
            QStringLiteral("runasuser, %1, %2, %3").arg(START_SCRIPT, USERS_SCRIPT, UNIT_NAME),
            QStringLiteral("missing from the program's files; nothing installed"));
        return false;
    }
    const QString executable = QStringLiteral("0755");
    if (InstallSteps::makeFolder(LIB_FOLDER, true, ROOT_ROOT, CHOWN))
        setOwnerAndMode(LIB_FOLDER, executable);
    bool placed = true;
    for (const QString& source : {*runasuser, *startScript, *usersScript})
        placed &= InstallSteps::copyIntoPlace(work, source, inLib(QFileInfo(source).fileName()),
                                              ROOT_ROOT, CHOWN, InstallSteps::Replace::MoveOver,
                                              0755, executable);
    InstallSteps::makeFolder(UNIT_FOLDER, false, ROOT_ROOT, CHOWN);
    placed &=
        InstallSteps::copyIntoPlace(work, *unit, unitFile(), ROOT_ROOT, CHOWN,
                                    InstallSteps::Replace::MoveOver, 0644, QStringLiteral("0644"));
    return placed;
}

// An installation from before the packaged unit (copies of the programs in
// /usr/local/lib/bramblet, a whole unit in /etc/systemd/system) is taken over:
// its copies go, so the packaged unit runs the package's programs. A unit
// there that Bramblet did not write is the administrator's: it would replace
// the packaged one, so it is named and left, and false is returned.
bool takeOverOldInstallation() {
    bool clear = true;
    const QFileInfo oldUnit(SystemPaths::resolve(oldUnitFile()));
    if (oldUnit.exists() || oldUnit.isSymLink()) {
        if (!oldUnit.isSymLink() && oldUnit.isFile() && writtenByBramblet(oldUnitFile())) {
            // Its links go while it is there to name them: the packaged unit
            // is enabled in their place.
            runPrivileged(command(SYSTEMCTL, {QStringLiteral("disable"), UNIT_NAME}));
            if (InstallSteps::removeFile(oldUnitFile()))
                StepReport::note(QStringLiteral("Took over the boot service installed before: "
                                                "removed its unit %1.")
                                     .arg(SystemPaths::resolve(oldUnitFile())));
        } else {
            StepReport::found(SystemPaths::resolve(oldUnitFile()),
                              QStringLiteral("is not Bramblet's and replaces the packaged unit; "
                                             "it is left in place: move it away and install "
                                             "again"));
            clear = false;
        }
    }
    if (isFolder(OLD_LIB_FOLDER) || QFileInfo(SystemPaths::resolve(OLD_LIB_FOLDER)).isSymLink()) {
        if (InstallSteps::removeFolder(OLD_LIB_FOLDER))
            StepReport::note(QStringLiteral("Took over the boot service installed before: "
                                            "removed its copies in %1.")
                                 .arg(SystemPaths::resolve(OLD_LIB_FOLDER)));
    }
    return clear;
}

// How long systemctl may take to answer before it is ended.
constexpr int kSystemctlSeconds = 120;

// What systemctl is-active says of the unit ("active", "inactive", ...).
QString activeState() {
    // An argument list, no shell: this runs as root when the process is root.
    const ToolOutcome state =
        runChild(SystemPaths::tool(SYSTEMCTL).toLocal8Bit(),
                 {QByteArrayLiteral("is-active"), UNIT_NAME.toUtf8()}, kSystemctlSeconds);
    return state.started ? state.output.trimmed() : QString();
}

// What the helper said, line by line: a configuration kept aside is a note,
// anything else of a failed run is the failure's text.
void reportHelper(const QString& step, const ToolOutcome& run) {
    // What it took over, or kept for a stop still to come, is told on its standard output.
    for (const QString& line : run.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QStringLiteral("kept ")))
            StepReport::note(line);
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
    StepReport::beginStep(QStringLiteral("Write the unit's drop-in and the configuration file, "
                                         "enable the unit"));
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
    const bool old = writtenByBramblet(oldUnitFile()) || isFolder(OLD_LIB_FOLDER);
    if (!old && std::none_of(paths.cbegin(), paths.cend(), AutostartConfig::entryExists))
        return;
    // Disabled only: stopping the unit now would shut the running machines down.
    reportHelper(QStringLiteral("bramblet-admin uninstall"),
                 runAdminOperation({QStringLiteral("uninstall")}));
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
    StepReport::beginStep(QStringLiteral("Check the boot service's unit and programs"));
    // The unit would run programs someone besides root chose: put nothing in place.
    if (const QString distrust = Host::linuxHost().trustProblem(); !distrust.isEmpty()) {
        StepReport::fail(QStringLiteral("VirtualBox's files"),
                         distrust + QStringLiteral("; nothing installed"));
        return;
    }
    if (!inProcess())
        return helperInstall(request);
    // Every file is copied or written with the user's own rights into a folder no
    // one else can enter, then moved into place by root; the folder goes afterwards.
    const PrivateWorkFolder work(SystemPaths::tempFolder());
    const QString pid = InstallSteps::processId();
    if (!packagedPiecesInPlace(work))
        return;
    const bool takenOver = takeOverOldInstallation();

    // /etc/vbox is VirtualBox's too: a link there is left alone and nothing goes through it.
    const bool hadConfigFolder = isFolder(CONFIG_PATH);
    if (InstallSteps::makeFolder(CONFIG_PATH, false, ROOT_ROOT, CHOWN)) {
        if (!hadConfigFolder)
            setOwnerAndMode(CONFIG_PATH, QStringLiteral("0755"));
        else
            closeToOthers(CONFIG_PATH);
    }

    StepReport::beginStep(QStringLiteral("Write the unit's drop-in"));
    SystemdUnitInput unit;
    // Inside a sandbox the drop-in names the sandbox's copies, so it can be run there.
    unit.startScript = SystemPaths::resolve(inLib(START_SCRIPT));
    unit.vboxAutostart = SystemPaths::resolve(Host::linuxHost().vboxAutostartPath());
    unit.configFile = SystemPaths::resolve(CONFIG_FILE);
    unit.volumes = request.volumes;
    unit.vboxManage = Host::linuxHost().vboxManagePath();
    unit.machineCount = request.machineCount;
    unit.stopTypesPerUser = request.stopTypesPerUser;
    // Present wherever systemd runs; made for a freshly prepared root all the same.
    InstallSteps::makeFolder(ADMIN_UNIT_FOLDER, false, ROOT_ROOT, CHOWN);
    // The drop-in folder is the unit's own: a link there is replaced.
    InstallSteps::makeFolder(dropInFolder(), true, ROOT_ROOT, CHOWN);
    const QString writtenUnit =
        work.writeNewFile(DROP_IN_NAME + QLatin1Char('.') + pid, SystemdUnit::render(unit));
    if (writtenUnit.isEmpty())
        return StepReport::fail(QStringLiteral("work file"), QStringLiteral("cannot be written"));
    const bool unitPlaced =
        InstallSteps::moveIntoPlace(writtenUnit, dropInFile(), ROOT_ROOT, CHOWN,
                                    InstallSteps::Replace::MoveOver, QStringLiteral("0644")) &&
        takenOver;
    // A drop-in kept for the stop of an uninstalled service that still runs
    // would outlast this one until the next boot.
    InstallSteps::removeFile(runtimeDropInFile());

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
        // Whatever unit is in effect is not the one just set up: enabling or
        // starting it would run something this install did not put there.
        if (unitPlaced)
            runPrivileged(line);
        else
            StepReport::fail(line, QStringLiteral("the unit's drop-in was not put in place"));
    }
}

void LinuxInstaller::uninstall() const {
    if (!inProcess())
        return helperUninstall();
    StepReport::beginStep(QStringLiteral("Uninstall VBoxAutostart configuration files"));
    const QStringList paths = Host::linuxHost().installedPaths();
    const bool old = writtenByBramblet(oldUnitFile()) || isFolder(OLD_LIB_FOLDER);
    if (!old && std::none_of(paths.cbegin(), paths.cend(), AutostartConfig::entryExists))
        return;
    // Disabled, never stopped: the machines the boot started go on running, and
    // the unit (the package's file) stays loaded, so its stop still runs at
    // shutdown and stops each machine by its stop type. The start kept the
    // configuration it ran with; the drop-in, with the stop time, is kept in
    // /run until then (gone at the next boot).
    if (QFileInfo::exists(SystemPaths::resolve(unitFile())) || old)
        runPrivileged(command(SYSTEMCTL, {QStringLiteral("disable"), UNIT_NAME}));
    const bool running = activeState() == QLatin1String("active");
    if (running && QFileInfo::exists(SystemPaths::resolve(dropInFile())) &&
        InstallSteps::makeFolder(runtimeDropInFolder(), true, ROOT_ROOT, CHOWN) &&
        InstallSteps::removeFile(runtimeDropInFile()) &&
        InstallSteps::keepAsBackup(dropInFile(), runtimeDropInFile()))
        StepReport::note(QStringLiteral("The boot service still runs: the machines it started go "
                                        "on running and are stopped by their stop types when "
                                        "this computer shuts down; from the next start on, none "
                                        "starts."));
    InstallSteps::removeFile(dropInFile());
    InstallSteps::removeEmptyFolder(dropInFolder());
    // Only the service's own file: VirtualBox keeps its own files in /etc/vbox.
    if (configIsOurs() != Ownership::Theirs)
        InstallSteps::removeFile(CONFIG_FILE);
    else
        StepReport::note(QStringLiteral("%1 was not written by Bramblet; it is left in place.")
                             .arg(SystemPaths::resolve(CONFIG_FILE)));
    if (writtenByBramblet(oldUnitFile()))
        InstallSteps::removeFile(oldUnitFile());
    InstallSteps::removeFolder(OLD_LIB_FOLDER);
    // In a sandbox this program's copies stood in for the package's files.
    if (SystemPaths::isSandboxed()) {
        InstallSteps::removeFile(unitFile());
        InstallSteps::removeFolder(LIB_FOLDER);
    }
    runPrivileged(command(SYSTEMCTL, {QStringLiteral("daemon-reload")}));
}

} // namespace

namespace Installers {

const ServiceInstaller& linuxInstaller() {
    static const LinuxInstaller installer;
    return installer;
}

} // namespace Installers
