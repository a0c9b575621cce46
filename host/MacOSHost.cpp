// SPDX-License-Identifier: GPL-3.0-or-later

// The macOS host: VirtualBox.app, and VirtualBox's autostart service as a
// launchd daemon (installers/MacOSInstaller.cpp puts it in place).

#include "host/HostProfile.h"
#include "host/MacOSLayout.h"
#include "support/SystemPaths.h"

#include <QFile>
#include <QFileInfo>

using namespace MacOSLayout;

namespace {

const QString VBOX_TOOLS = QStringLiteral("/Applications/VirtualBox.app/Contents/MacOS");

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
    QString volumeProblem(const QString& mountPoint) const override {
        // The list holds one mount point a line, as UTF-8.
        if (mountPoint.contains(QLatin1Char('\n')) || mountPoint.contains(QLatin1Char('\r')))
            return QStringLiteral("its mount point holds a line break, which the volume list "
                                  "cannot hold");
        if (mountPoint.contains(QChar::ReplacementCharacter))
            return QStringLiteral("its mount point is not UTF-8, so the volume list cannot name "
                                  "it exactly");
        return {};
    }
};

} // namespace

namespace Host {

const HostProfile& macosHost() {
    static const MacOSHost profile;
    return profile;
}

} // namespace Host
