// SPDX-License-Identifier: GPL-3.0-or-later

// The Linux host: VirtualBox from the distribution or Oracle's installer, and the
// boot service as a systemd unit (installers/LinuxInstaller.cpp puts it in place).

#include "host/HostProfile.h"
#include "host/LinuxLayout.h"
#include "host/SystemdUnitMounts.h"
#include "privileged/InstallCommand.h"
#include "support/BundlePaths.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"
#include "support/TrustedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

using namespace LinuxLayout;

namespace {

const QString VBOX_CFG = QStringLiteral("/etc/vbox/vbox.cfg");
const QString VBOX_DEFAULTS = QStringLiteral("/etc/default/virtualbox");
const QString USR_BIN_VBOXMANAGE = QStringLiteral("/usr/bin/VBoxManage");
const QString LIB_VBOXAUTOSTART = QStringLiteral("/usr/lib/virtualbox/VBoxAutostart");
const QString VIRTUALBOX_AUTOSTART_UNIT = QStringLiteral("vboxautostart-service.service");

// The value of `key` in a shell-style settings file's text ("KEY=value",
// optionally quoted), as VirtualBox's installer writes /etc/vbox/vbox.cfg and
// /etc/default/virtualbox; empty when absent.
QString settingIn(const QByteArray& text, const QString& key) {
    const QRegularExpression line(QStringLiteral("^\\s*(?:export\\s+)?") +
                                  QRegularExpression::escape(key) + QStringLiteral("=(.*)$"));
    QString value;
    for (const QByteArray& raw : text.split('\n')) {
        const auto match = line.match(QString::fromUtf8(raw).trimmed());
        if (match.hasMatch())
            value = match.captured(1).trimmed();
    }
    if (value.size() >= 2 &&
        (value.front() == QLatin1Char('\'') || value.front() == QLatin1Char('"')) &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

// vbox.cfg as root may believe it: read only when it and the folders above it
// are root's alone; otherwise (or when it is no regular file) the error.
TrustedFile::Read vboxCfg() {
    return TrustedFile::readTrusted(VBOX_CFG, TrustedFile::kSettingsBytes);
}

// The folder VirtualBox's installer named, when it is an absolute path in a
// vbox.cfg that can be trusted.
QString installDir() {
    const TrustedFile::Read cfg = vboxCfg();
    if (!cfg.ok())
        return {};
    const QString dir = settingIn(cfg.data, QStringLiteral("INSTALL_DIR"));
    if (!dir.startsWith(QLatin1Char('/')))
        return {};
    return dir.endsWith(QLatin1Char('/')) && dir.size() > 1 ? dir.chopped(1) : dir;
}

// Why a file that decides which VirtualBox programs run is not believed.
QString distrusted(const QString& systemPath) {
    const auto bad = TrustedFile::check(systemPath);
    return bad ? bad->sentence() : QString();
}

// What `systemctl is-enabled` says of the unit ("enabled", "disabled", ...);
// empty when it cannot tell.
QString enabledState(const QString& unit) {
    const QString tool = InstallCommand::tool(SYSTEMCTL);
    return syscmd(tool + QStringLiteral(" is-enabled ") + shellQuoted(unit) +
                  QStringLiteral(" 2>/dev/null"))
        .trimmed();
}

// Whether the file's first bytes are these.
bool startsWith(const QString& path, const char* text) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(256).startsWith(text);
}

// Whether two files hold the same bytes (each read up to 16 MiB).
bool sameBytes(const QString& one, const QString& other) {
    QFile a(one);
    QFile b(other);
    constexpr qint64 bound = 16 << 20;
    return a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.size() == b.size() &&
           a.read(bound) == b.read(bound);
}

// The value of the file's last line starting with `key`.
QString lastLine(const QString& path, const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString value;
    for (const QString& line : QString::fromUtf8(file.read(1 << 20)).split(QLatin1Char('\n')))
        if (line.startsWith(key))
            value = line.mid(key.size());
    return value;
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

    QString trustProblem() const override {
        const TrustedFile::Read cfg = vboxCfg();
        QString why = cfg.missing ? QString() : cfg.error;
        if (why.isEmpty())
            if (const QString dir = installDir(); !dir.isEmpty())
                why = distrusted(dir);
        if (why.isEmpty()) {
            QString tool;
            for (const QString& candidate : vboxManageCandidates())
                if (tool.isEmpty() && QFileInfo::exists(SystemPaths::resolve(candidate)))
                    tool = candidate;
            if (!tool.isEmpty())
                why = distrusted(tool);
        }
        if (why.isEmpty() && QFileInfo::exists(SystemPaths::resolve(vboxAutostartPath())))
            why = distrusted(vboxAutostartPath());
        return why;
    }

    QString serviceName() const override { return UNIT_NAME; }

    QList<InstalledPiece> installedPieces() const override {
        using Kind = InstalledPiece::Kind;
        const QString root = QStringLiteral("root");
        return {
            // Not the mark of an install: it may be the administrator's own.
            {CONFIG_FILE, Kind::File, root, root, 0644u, 0, false},
            // What install writes: the host's own part of the unit.
            {dropInFile(), Kind::File, root, root, 0644u, 0, true},
            // The package's: the unit and the programs it runs. They are there
            // whether or not the service is installed.
            {unitFile(), Kind::File, root, root, 0644u, 0, false},
            {inLib(START_SCRIPT), Kind::File, root, root, 0755u, 0, false},
            {inLib(RUNASUSER), Kind::File, root, root, 0755u, 0, false},
            {inLib(USERS_SCRIPT), Kind::File, root, root, 0755u, 0, false},
            {LIB_FOLDER, Kind::Folder, root, root, 0755u, 0, false},
            // VirtualBox's folder too, often its autostart database (1775
            // root:vboxusers): its group and mode are the administrator's.
            {CONFIG_PATH, Kind::Folder, root, QString(), std::nullopt, 0, false},
        };
    }

    QStringList stalePieces() const override {
        QStringList found;
        const QString oldUnit = SystemPaths::resolve(oldUnitFile());
        if (QFileInfo(oldUnit).isFile() && startsWith(oldUnit, "# Written by Bramblet"))
            found << oldUnit + QStringLiteral(": the unit of an installation from before the "
                                              "packaged one, in its place: the boot runs its "
                                              "old copies");
        if (QFileInfo(SystemPaths::resolve(OLD_LIB_FOLDER)).isDir())
            found << SystemPaths::resolve(OLD_LIB_FOLDER) +
                         QStringLiteral(": copies of an installation from before the packaged "
                                        "unit");
        const std::pair<QString, std::optional<QString>> ours[] = {
            {unitFile(), bundledUnit()},
            {inLib(START_SCRIPT), Path::resourcePath(START_SCRIPT, QString())},
            {inLib(USERS_SCRIPT), Path::scriptPath(USERS_SCRIPT)},
            {inLib(RUNASUSER), Path::executablePath(RUNASUSER)},
        };
        for (const auto& [piece, source] : ours) {
            const QString path = SystemPaths::resolve(piece);
            if (source && QFileInfo(path).isFile() && !sameBytes(path, *source))
                found << path + QStringLiteral(": differs from this Bramblet's (%1)").arg(*source);
        }
        const QString dropIn = SystemPaths::resolve(dropInFile());
        const QString start = lastLine(dropIn, QStringLiteral("ExecStart="));
        if (QFileInfo(dropIn).isFile() &&
            (!start.startsWith(SystemPaths::resolve(inLib(START_SCRIPT)) +
                               QStringLiteral(" start ")) ||
             !start.contains(SystemPaths::resolve(vboxAutostartPath()))))
            found << dropIn + QStringLiteral(": runs other programs than this Bramblet would (%1)")
                                  .arg(start);
        return found;
    }

    QString volumeProblem(const QString& mountPoint) const override {
        return SystemdUnit::mountUnitProblem(mountPoint);
    }

    bool hasEnabledState() const override { return true; }
    std::optional<bool> serviceEnabled() const override {
        if (!QFileInfo(SystemPaths::resolve(unitFile())).exists() ||
            !QFileInfo(SystemPaths::resolve(dropInFile())).exists())
            return false;
        const QString state = enabledState(UNIT_NAME);
        if (state.isEmpty())
            return std::nullopt;
        return state == QLatin1String("enabled");
    }

    QSet<QString> installedVolumes() const override {
        QFile unit(SystemPaths::resolve(dropInFile()));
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
        const TrustedFile::Read defaults = TrustedFile::readRegular(
            SystemPaths::resolve(VBOX_DEFAULTS), TrustedFile::kSettingsBytes);
        if (!defaults.ok() ||
            settingIn(defaults.data, QStringLiteral("VBOXAUTOSTART_DB")).isEmpty())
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

} // namespace

std::optional<QString> LinuxLayout::bundledUnit() {
    if (auto inData = Path::resourcePath(UNIT_NAME, QString()))
        return inData;
    const QFileInfo installed(Path::bundleRoot() + QStringLiteral("/lib/systemd/system/") +
                              UNIT_NAME);
    if (installed.isFile())
        return installed.absoluteFilePath();
    return std::nullopt;
}

namespace Host {

const HostProfile& linuxHost() {
    static const LinuxHost profile;
    return profile;
}

} // namespace Host
