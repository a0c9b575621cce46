// The Linux host: VirtualBox from the distribution or Oracle's installer, and the
// boot service as a systemd unit. Every change to a system folder is one shell
// command run with administrator rights; commands run one after the other and a
// failing one never stops the sequence.

#include "autostart/AutostartConfig.h"
#include "autostart/InstallCommand.h"
#include "autostart/PrivateWorkFolder.h"
#include "host/HostProfile.h"
#include "host/InstallSteps.h"
#include "host/SystemdUnit.h"
#include "privileged/Authorise.h"
#include "privileged/StepReport.h"
#include "support/BundlePaths.h"
#include "support/Log.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

using InstallCommand::command;
using InstallCommand::location;

namespace {

const QString RUNASUSER = QStringLiteral("runasuser");
const QString START_SCRIPT = QStringLiteral("VBoxAutostartLinux.sh");
const QString USERS_SCRIPT = QStringLiteral("vboxusers.sh");
const QString LIB_FOLDER = QStringLiteral("/usr/local/lib/bramblet");
const QString UNIT_FOLDER = QStringLiteral("/etc/systemd/system");
const QString UNIT_NAME = QStringLiteral("bramblet-vboxautostart.service");
const QString CONFIG_PATH = QStringLiteral("/etc/vbox");
const QString CONFIG_FILE = QStringLiteral("/etc/vbox/autostart.cfg");
const QString VBOX_CFG = QStringLiteral("/etc/vbox/vbox.cfg");
const QString VBOX_DEFAULTS = QStringLiteral("/etc/default/virtualbox");
const QString USR_BIN_VBOXMANAGE = QStringLiteral("/usr/bin/VBoxManage");
const QString LIB_VBOXAUTOSTART = QStringLiteral("/usr/lib/virtualbox/VBoxAutostart");
const QString VIRTUALBOX_AUTOSTART_UNIT = QStringLiteral("vboxautostart-service.service");
const QString CHOWN = QStringLiteral("/bin/chown");
const QString CHMOD = QStringLiteral("/bin/chmod");
const QString SYSTEMCTL = QStringLiteral("/usr/bin/systemctl");
const QString ROOT_ROOT = QStringLiteral("root:root");

QString inLib(const QString& name) {
    return LIB_FOLDER + QLatin1Char('/') + name;
}
QString unitFile() {
    return UNIT_FOLDER + QLatin1Char('/') + UNIT_NAME;
}

// The value of `key` in a shell-style settings file ("KEY=value", optionally
// quoted), as VirtualBox's installer writes /etc/vbox/vbox.cfg and
// /etc/default/virtualbox; empty when absent.
QString settingOf(const QString& file, const QString& key) {
    QFile in(SystemPaths::resolve(file));
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QRegularExpression line(QStringLiteral("^\\s*(?:export\\s+)?") +
                                  QRegularExpression::escape(key) + QStringLiteral("=(.*)$"));
    QString value;
    while (!in.atEnd()) {
        const auto match = line.match(QString::fromUtf8(in.readLine()).trimmed());
        if (match.hasMatch())
            value = match.captured(1).trimmed();
    }
    if (value.size() >= 2 &&
        (value.front() == QLatin1Char('\'') || value.front() == QLatin1Char('"')) &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

// The folder VirtualBox's installer named, when it is an absolute path.
QString installDir() {
    const QString dir = settingOf(VBOX_CFG, QStringLiteral("INSTALL_DIR"));
    if (!dir.startsWith(QLatin1Char('/')))
        return {};
    return dir.endsWith(QLatin1Char('/')) && dir.size() > 1 ? dir.chopped(1) : dir;
}

// What `systemctl is-enabled` says of the unit ("enabled", "disabled", ...);
// empty when it cannot tell.
QString enabledState(const QString& unit) {
    const QString tool = InstallCommand::tool(SYSTEMCTL);
    return syscmd(tool + QStringLiteral(" is-enabled ") + shellQuoted(unit) +
                  QStringLiteral(" 2>/dev/null"))
        .trimmed();
}

void setOwnerAndMode(const QString& path, const QString& mode) {
    runPrivileged(command(CHMOD, {mode, location(path)}));
    runPrivileged(command(CHOWN, {ROOT_ROOT, location(path)}));
}

class LinuxHost final : public HostProfile {
public:
    QString name() const override { return QStringLiteral("linux"); }

    QStringList vboxManageCandidates() const override {
        const QString dir = installDir();
        if (dir.isEmpty() || dir + QStringLiteral("/VBoxManage") == USR_BIN_VBOXMANAGE)
            return {USR_BIN_VBOXMANAGE};
        return {dir + QStringLiteral("/VBoxManage"), USR_BIN_VBOXMANAGE};
    }

    QString vboxAutostartPath() const override {
        const QString dir = installDir();
        if (!dir.isEmpty()) {
            const QString inDir = dir + QStringLiteral("/VBoxAutostart");
            if (QFileInfo::exists(SystemPaths::resolve(inDir)))
                return inDir;
        }
        return LIB_VBOXAUTOSTART;
    }

    QString serviceName() const override { return UNIT_NAME; }

    QList<InstalledPiece> installedPieces() const override {
        using Kind = InstalledPiece::Kind;
        const QString root = QStringLiteral("root");
        return {
            {CONFIG_FILE, Kind::File, root, root, 0644u, 0, true},
            {unitFile(), Kind::File, root, root, 0644u, 0, true},
            {inLib(START_SCRIPT), Kind::File, root, root, 0755u, 0, true},
            {inLib(RUNASUSER), Kind::File, root, root, 0755u, 0, true},
            {inLib(USERS_SCRIPT), Kind::File, root, root, 0755u, 0, true},
            {LIB_FOLDER, Kind::Folder, root, root, 0755u, 0, false, true},
            {CONFIG_PATH, Kind::Folder, root, root, 0755u, 0, false},
        };
    }

    void install(const ServiceRequest& request) const override;
    void uninstall() const override;

    bool hasEnabledState() const override { return true; }
    std::optional<bool> serviceEnabled() const override {
        if (!QFileInfo(SystemPaths::resolve(unitFile())).exists())
            return false;
        const QString state = enabledState(UNIT_NAME);
        if (state.isEmpty())
            return std::nullopt;
        return state == QLatin1String("enabled");
    }

    QSet<QString> installedVolumes() const override {
        QFile unit(SystemPaths::resolve(unitFile()));
        if (!unit.open(QIODevice::ReadOnly))
            return {};
        const QStringList mounts = SystemdUnit::waitedMounts(QString::fromUtf8(unit.readAll()));
        return QSet<QString>(mounts.cbegin(), mounts.cend());
    }

    // The unit conflicts with it: systemd runs only one of the two at boot.
    QString conflictingService() const override {
        const QString state = enabledState(VIRTUALBOX_AUTOSTART_UNIT);
        return state.startsWith(QLatin1String("enabled")) || state == QLatin1String("generated")
                   ? VIRTUALBOX_AUTOSTART_UNIT
                   : QString();
    }

    QString sideBySideNote() const override {
        if (settingOf(VBOX_DEFAULTS, QStringLiteral("VBOXAUTOSTART_DB")).isEmpty())
            return {};
        const QString state = enabledState(VIRTUALBOX_AUTOSTART_UNIT);
        if (state != QLatin1String("enabled") && state != QLatin1String("generated"))
            return {};
        // Shown in the window through its translation.
        return QString::fromUtf8(QT_TRANSLATE_NOOP(
            "Bramblet", "VirtualBox's own autostart service (vboxautostart-service) is "
                        "enabled and /etc/default/virtualbox sets VBOXAUTOSTART_DB, so it "
                        "may start the same machines as well."));
    }
};

void LinuxHost::install(const ServiceRequest& request) const {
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
    if (InstallSteps::makeFolder(LIB_FOLDER, true))
        setOwnerAndMode(LIB_FOLDER, executable);
    for (const QString& source : {*runasuser, *startScript, *usersScript})
        InstallSteps::copyIntoPlace(work, source, inLib(QFileInfo(source).fileName()), ROOT_ROOT,
                                    CHOWN, InstallSteps::Replace::MoveOver, 0755, executable);
    if (InstallSteps::makeFolder(CONFIG_PATH, false))
        setOwnerAndMode(CONFIG_PATH, executable);
    // Present wherever systemd runs; made for a freshly prepared root all the same.
    InstallSteps::makeFolder(UNIT_FOLDER, false);

    StepReport::beginStep(QStringLiteral("Write the systemd unit"));
    SystemdUnitInput unit;
    // Inside a sandbox the unit names the sandbox's copies, so it can be run there.
    unit.startScript = SystemPaths::resolve(inLib(START_SCRIPT));
    unit.vboxAutostart = SystemPaths::resolve(vboxAutostartPath());
    unit.configFile = SystemPaths::resolve(CONFIG_FILE);
    unit.volumes = request.volumes;
    unit.vboxManage = vboxManagePath();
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

void LinuxHost::uninstall() const {
    StepReport::beginStep(QStringLiteral("Uninstall VBoxAutostart configuration files"));
    const QStringList paths = installedPaths();
    if (std::none_of(paths.cbegin(), paths.cend(), AutostartConfig::entryExists))
        return;
    // Disabled only: stopping the unit now would shut the running machines down.
    if (QFileInfo::exists(SystemPaths::resolve(unitFile())))
        runPrivileged(command(SYSTEMCTL, {QStringLiteral("disable"), UNIT_NAME}));
    // Only the service's own file: VirtualBox keeps its own files in /etc/vbox.
    InstallSteps::removeFile(CONFIG_FILE);
    InstallSteps::removeFile(unitFile());
    InstallSteps::removeFolder(LIB_FOLDER);
    runPrivileged(command(SYSTEMCTL, {QStringLiteral("daemon-reload")}));
}

} // namespace

namespace Host {

const HostProfile& linuxHost() {
    static const LinuxHost profile;
    return profile;
}

} // namespace Host
