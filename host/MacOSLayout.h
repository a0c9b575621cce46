// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Where the launch daemon's pieces go on a macOS host, as system paths. The
// profile (MacOSHost.cpp) describes them; the installer puts them in place.
namespace MacOSLayout {

inline const QString RUNASUSER = QStringLiteral("runasuser");
inline const QString APPLICATION_SUPPORT = QStringLiteral("/Library/Application Support/Bramblet");
inline const QString CONFIG_PATH = QStringLiteral("/etc/vbox");
inline const QString CONFIG_NAME = QStringLiteral("autostart.cfg");
inline const QString LAUNCH_DAEMONS = QStringLiteral("/Library/LaunchDaemons");
inline const QString LAUNCH_PLIST = QStringLiteral("org.virtualbox.vboxautostart.plist");
inline const QString LAUNCH_LABEL = QStringLiteral("org.virtualbox.vboxautostart");
inline const QString LAUNCH_SH = QStringLiteral("VBoxAutostartDarwin.sh");
inline const QString LAUNCH_VMS = QStringLiteral("vmvolumes");

inline QString inSupport(const QString& name) {
    return APPLICATION_SUPPORT + QLatin1Char('/') + name;
}
inline QString configFile() {
    return CONFIG_PATH + QLatin1Char('/') + CONFIG_NAME;
}
inline QString launchDaemonFile() {
    return LAUNCH_DAEMONS + QLatin1Char('/') + LAUNCH_PLIST;
}

} // namespace MacOSLayout
