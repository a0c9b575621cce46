// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/ToolOutcome.h"

#include <QString>

// Runs one command line through /bin/sh as the current user, at most
// `timeoutSeconds` (0: the usual limit of a VirtualBox run), and tells how it
// went. Standard output and standard error are captured apart.
ToolOutcome runShellCommand(const QString& commandLine, int timeoutSeconds = 0);

// runShellCommand's standard output (possibly empty).
QString syscmd(const QString& commandLine);

// The value as one shell-quoted word: enclosed in single quotes, each inner
// single quote written as '\''. A POSIX shell turns it back into exactly the
// value, as one argument.
QString shellQuoted(const QString& value);
