// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Where the boot service's pieces go on a Linux host, as system paths. The
// profile (LinuxHost.cpp) describes them; the installer puts them in place.
namespace LinuxLayout {

inline const QString RUNASUSER = QStringLiteral("runasuser");
inline const QString START_SCRIPT = QStringLiteral("VBoxAutostartLinux.sh");
inline const QString USERS_SCRIPT = QStringLiteral("vboxusers.sh");
inline const QString LIB_FOLDER = QStringLiteral("/usr/local/lib/bramblet");
inline const QString UNIT_FOLDER = QStringLiteral("/etc/systemd/system");
inline const QString UNIT_NAME = QStringLiteral("bramblet-vboxautostart.service");
inline const QString CONFIG_PATH = QStringLiteral("/etc/vbox");
inline const QString CONFIG_FILE = QStringLiteral("/etc/vbox/autostart.cfg");
inline const QString SYSTEMCTL = QStringLiteral("/usr/bin/systemctl");

inline QString inLib(const QString& name) {
    return LIB_FOLDER + QLatin1Char('/') + name;
}
inline QString unitFile() {
    return UNIT_FOLDER + QLatin1Char('/') + UNIT_NAME;
}

} // namespace LinuxLayout
