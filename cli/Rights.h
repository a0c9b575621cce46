// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

// Whether a command can have what it needs before it starts: a command that
// changes the host says first that administrator rights are missing, before
// anything it would read or find wrong on the way.
namespace CliRights {

// Root, the sandbox's own rights (BRAMBLET_PRIVILEGES=direct), or sudo's
// right granted without a password. In a sandbox, BRAMBLET_PRIVILEGES=none
// stands for an administrator without rights.
bool held();

// Nothing when held; else the exit status after saying that `command`
// (its words on the command line) needs them, and how to get them.
std::optional<int> check(const QString& command);

// Whether the system journal can be read: root, or a member of the groups
// journald lets read it (systemd-journal, adm, wheel).
bool journalReadable();

} // namespace CliRights
