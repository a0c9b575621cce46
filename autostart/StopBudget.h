// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// How long the boot service's stop may take at shutdown. Every user's
// VBoxAutostart --stop runs at once; within one user it stops the machines
// one after another, waiting for each guest that answers the ACPI button
// without any limit of its own. So each user's run gets the sum of its
// machines' allowances, the slowest user sets the wait, and after it a
// machine still running is saved, then powered off (each machine at once).
// All of it has to end before systemd gives up on the whole shutdown.
namespace StopBudget {

// What VBoxAutostart --stop may take for one machine of each stop type; an
// unknown type (VirtualBox 7.0 and earlier report none) counts as ACPI.
inline constexpr int ACPI_SECONDS = 120;
inline constexpr int SAVE_SECONDS = 60;
inline constexpr int POWEROFF_SECONDS = 10;
// Starting VBoxSVC for a user and finding nothing to do.
inline constexpr int MINIMUM_USER_SECONDS = 30;
// After the users' runs: the save, then the power-off, of what still runs.
inline constexpr int FALLBACK_SAVE_SECONDS = 60;
inline constexpr int FALLBACK_POWEROFF_SECONDS = 15;
inline constexpr int MARGIN_SECONDS = 30;
// poweroff.target and reboot.target end a shutdown after 30 minutes; the rest
// of the shutdown keeps five of them.
inline constexpr int SHUTDOWN_LIMIT_SECONDS = 1800;
inline constexpr int SERVICE_LIMIT_SECONDS = SHUTDOWN_LIMIT_SECONDS - 300;

struct Budget {
    int stopWait = MINIMUM_USER_SECONDS; // each user's VBoxAutostart --stop
    int timeout = 0;                     // the unit's TimeoutStopSec
    int wanted = 0;                      // what the stop types ask for in all
    bool fits() const { return wanted <= timeout; }
};

// Seconds VBoxAutostart --stop may take for a machine of that type.
int allowance(const QString& stopType);

// The budget for these users' machines set to start: one list of stop types
// per user.
Budget of(const QList<QStringList>& stopTypesPerUser);

// Empty when the budget fits; otherwise what happens instead, in one sentence.
QString warning(const Budget& budget);

} // namespace StopBudget
