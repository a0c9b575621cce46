// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/Shell.h"

#include "support/ChildProcess.h"
#include "support/ToolTimeout.h"

ToolOutcome runShellCommand(const QString& commandLine, int timeoutSeconds) {
    // A zero or negative limit takes the VirtualBox default, which the stored tool_timeout_seconds
    // setting can replace. The whole command line is one argument to sh -c, so the shell does all
    // splitting and expansion.
    if (timeoutSeconds <= 0)
        timeoutSeconds = ToolTimeout::seconds(ToolTimeout::kVBoxManageSeconds);
    return runChild(QByteArrayLiteral("/bin/sh"), {QByteArrayLiteral("-c"), commandLine.toUtf8()},
                    timeoutSeconds);
}

QString syscmd(const QString& commandLine) {
    return runShellCommand(commandLine).output;
}

// For example, it's becomes 'it'\''s': the first quoted part is closed, an escaped quote follows,
// and a new quoted part is opened.
QString shellQuoted(const QString& value) {
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
