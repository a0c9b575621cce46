// The macOS host: VirtualBox.app, and VirtualBox's autostart service as a
// launchd daemon. Every change to a system folder is one shell command run with
// administrator rights; commands run one after the other and a failing one
// never stops the sequence.

#include "autostart/AutostartConfig.h"
#include "autostart/InstallCommand.h"
#include "autostart/PrivateWorkFolder.h"
#include "host/HostProfile.h"
#include "host/InstallSteps.h"
#include "privileged/Authorise.h"
#include "privileged/StepReport.h"
#include "support/BundlePaths.h"
#include "support/Log.h"
#include "support/SystemPaths.h"

#include <QFile>
#include <QFileInfo>

using InstallCommand::command;
using InstallCommand::location;

namespace {

const QString RUNASUSER = QStringLiteral("runasuser");
const QString APPLICATION_SUPPORT = QStringLiteral("/Library/Application Support/Bramblet");
const QString CONFIG_PATH = QStringLiteral("/etc/vbox");
const QString CONFIG_NAME = QStringLiteral("autostart.cfg");
const QString LAUNCH_DAEMONS = QStringLiteral("/Library/LaunchDaemons");
const QString LAUNCH_PLIST = QStringLiteral("org.virtualbox.vboxautostart.plist");
const QString LAUNCH_LABEL = QStringLiteral("org.virtualbox.vboxautostart");
const QString LAUNCH_SH = QStringLiteral("VBoxAutostartDarwin.sh");
const QString LAUNCH_VMS = QStringLiteral("vmvolumes");
const QString VBOX_TOOLS = QStringLiteral("/Applications/VirtualBox.app/Contents/MacOS");
const QString CHOWN = QStringLiteral("/usr/sbin/chown");

QString inSupport(const QString& name) {
    return APPLICATION_SUPPORT + QLatin1Char('/') + name;
}
QString configFile() {
    return CONFIG_PATH + QLatin1Char('/') + CONFIG_NAME;
}
QString launchDaemonFile() {
    return LAUNCH_DAEMONS + QLatin1Char('/') + LAUNCH_PLIST;
}

class MacOSHost final : public HostProfile {
public:
    QString name() const override { return QStringLiteral("macos"); }

    QStringList vboxManageCandidates() const override {
        return {VBOX_TOOLS + QStringLiteral("/VBoxManage")};
    }
    QString vboxAutostartPath() const override {
        return VBOX_TOOLS + QStringLiteral("/VBoxAutostart");
    }
    QString serviceName() const override { return LAUNCH_LABEL; }
    bool alertNamesPlaces() const override { return false; }

    QList<InstalledPiece> installedPieces() const override {
        using Kind = InstalledPiece::Kind;
        const QString root = QStringLiteral("root");
        const QString wheel = QStringLiteral("wheel");
        const QString admin = QStringLiteral("admin");
        return {
            {configFile(), Kind::File, root, admin, std::nullopt, 0, true},
            {launchDaemonFile(), Kind::File, root, wheel, std::nullopt, 0, true},
            {inSupport(LAUNCH_VMS), Kind::File, root, wheel, std::nullopt, 0, true},
            {inSupport(RUNASUSER), Kind::File, root, wheel, 0755u, 0, true},
            {inSupport(LAUNCH_SH), Kind::File, root, wheel, 0755u, 0, true},
            {APPLICATION_SUPPORT, Kind::Folder, root, wheel, std::nullopt, 0, false, true},
            // The set-group-ID bit is added; the rest of the folder's mode is left as made.
            {CONFIG_PATH, Kind::Folder, root, admin, std::nullopt, 02000u, false},
        };
    }

    // The volume list beside the start script, one mount point a line.
    QSet<QString> installedVolumes() const override {
        QFile list(SystemPaths::resolve(inSupport(LAUNCH_VMS)));
        if (!list.open(QIODevice::ReadOnly))
            return {};
        QSet<QString> volumes;
        for (const QString& line : QString::fromUtf8(list.readAll()).split(QLatin1Char('\n')))
            if (!line.isEmpty())
                volumes.insert(line);
        return volumes;
    }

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

bool MacOSHost::installLaunchDaemon(const PrivateWorkFolder& work) const {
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
    const bool supportMade = InstallSteps::makeFolder(support, true);
    if (InstallSteps::makeFolder(CONFIG_PATH, false)) {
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

void MacOSHost::install(const ServiceRequest& request) const {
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

void MacOSHost::uninstall() const {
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

namespace Host {

const HostProfile& macosHost() {
    static const MacOSHost profile;
    return profile;
}

} // namespace Host
