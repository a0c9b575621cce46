#pragma once

#include "host/SystemdUnitMounts.h"

#include <QString>
#include <QStringList>

// The systemd unit that starts the machines set to start at boot and stops them
// at shutdown, rendered as text with no side effects.
struct SystemdUnitInput {
    QString startScript;   // absolute path of the installed start script
    QString vboxAutostart; // absolute path of VirtualBox's VBoxAutostart
    QString configFile;    // absolute path of the autostart configuration
    QStringList volumes;   // mount points holding the machines
    int machineCount = 1;  // machines set to start at boot
};

namespace SystemdUnit {

// VBoxAutostart --stop shuts the machines down one after another and waits up to
// five minutes for each guest; systemd must wait at least that long before it
// kills what is left, or guests are cut off mid-shutdown.
inline constexpr int STOP_SECONDS_PER_MACHINE = 300;
// Starting VBoxSVC for each user and saving machine state on top of that.
inline constexpr int STOP_MARGIN_SECONDS = 120;
int stopTimeoutSeconds(int machineCount);

// One word of an ExecStart=/ExecStop= line: bare when plain, otherwise in double
// quotes with the escapes systemd undoes ("%" and "$" doubled as well).
QString execWord(const QString& value);
// One path of a RequiresMountsFor= line; empty text for a path that cannot be
// written there (not absolute, or holding a control character).
QString mountPath(const QString& path);

QString render(const SystemdUnitInput& input);

} // namespace SystemdUnit
