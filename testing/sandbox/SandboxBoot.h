// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// "Boots" a sandbox root: runs what the installed boot service would run at
// boot or shutdown, as the installed files themselves say (the systemd unit's
// ExecStart= and ExecStop=, or the launchd property list's ProgramArguments),
// with every system path beneath the root
// and the sandbox's stand-ins in place of the system's: its runasuser, its
// users script, the simulated VBoxAutostart. Its log lines go to the boot log
// file beneath the root, which "bramblet-cli doctor --last-boot" reads.
namespace SandboxBoot {

enum class Action {
    Start, // what runs at boot
    Stop,  // what runs at shutdown (nothing, where the service has no stop)
};

struct Run {
    int exitCode = -1;
    QStringList command; // as run, paths beneath the root
    QString output;      // the command's own output (the log goes to the boot log)
    QString error;       // why nothing was run
};

// The installed command for the action, with system paths resolved beneath the
// root; nothing (and `error` set) when the installed files do not give one.
std::optional<QStringList> installedCommand(const QString& root, Action action, QString& error);

// Runs the installed command. `bundle` holds the sandbox's users script;
// `timeFactor` compresses VBoxAutostart's waits. A start begins a new boot log.
Run run(const QString& root, const QString& bundle, Action action, double timeFactor);

// As a power cut does: every running or paused machine of every user is left
// "aborted". Run between a stop and the next start, it is the host going down.
void powerOff(const QString& root, const QString& bundle);

} // namespace SandboxBoot
