// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>

// Where the boot service's pieces go on a Linux host, as system paths. The
// profile (LinuxHost.cpp) describes them; the installer puts them in place.
// The unit and the programs it runs are the bramblet-cli package's files
// (upgraded with it); what is the host's own (the volumes to wait for, the
// stop time, VirtualBox's paths) is the drop-in that install writes.
namespace LinuxLayout {

inline const QString RUNASUSER = QStringLiteral("runasuser");
inline const QString START_SCRIPT = QStringLiteral("VBoxAutostartLinux.sh");
inline const QString USERS_SCRIPT = QStringLiteral("vboxusers.sh");
inline const QString LIB_FOLDER = QStringLiteral("/usr/libexec/bramblet");
inline const QString UNIT_FOLDER = QStringLiteral("/usr/lib/systemd/system");
inline const QString ADMIN_UNIT_FOLDER = QStringLiteral("/etc/systemd/system");
inline const QString RUNTIME_UNIT_FOLDER = QStringLiteral("/run/systemd/system");
inline const QString UNIT_NAME = QStringLiteral("bramblet-vboxautostart.service");
inline const QString DROP_IN_NAME = QStringLiteral("bramblet.conf");
inline const QString CONFIG_PATH = QStringLiteral("/etc/vbox");
inline const QString CONFIG_FILE = QStringLiteral("/etc/vbox/autostart.cfg");
inline const QString SYSTEMCTL = QStringLiteral("/usr/bin/systemctl");
// An installation from before the packaged unit: copies of the programs and a
// whole unit written into the administrator's folder. The next install takes
// it over and removes them.
inline const QString OLD_LIB_FOLDER = QStringLiteral("/usr/local/lib/bramblet");

inline QString inLib(const QString& name) {
    return LIB_FOLDER + QLatin1Char('/') + name;
}
inline QString unitFile() {
    return UNIT_FOLDER + QLatin1Char('/') + UNIT_NAME;
}
inline QString dropInFolder() {
    return ADMIN_UNIT_FOLDER + QLatin1Char('/') + UNIT_NAME + QStringLiteral(".d");
}
inline QString dropInFile() {
    return dropInFolder() + QLatin1Char('/') + DROP_IN_NAME;
}
// Where uninstall keeps the drop-in of a service still running: gone at the
// next boot, it keeps the stop time of the stop that runs at shutdown.
inline QString runtimeDropInFolder() {
    return RUNTIME_UNIT_FOLDER + QLatin1Char('/') + UNIT_NAME + QStringLiteral(".d");
}
inline QString runtimeDropInFile() {
    return runtimeDropInFolder() + QLatin1Char('/') + DROP_IN_NAME;
}
inline QString oldUnitFile() {
    return ADMIN_UNIT_FOLDER + QLatin1Char('/') + UNIT_NAME;
}

// The unit bramblet-cli ships, as this program's own files hold it (beside the
// scripts in the build tree, in lib/systemd/system of an installed tree);
// nothing when they do not. Defined in LinuxHost.cpp.
std::optional<QString> bundledUnit();

} // namespace LinuxLayout
