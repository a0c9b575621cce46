// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ToolOutcome.h"

namespace {

// Enough of a tool's standard error for a message; the rest is in the log.
constexpr qsizetype kMessageChars = 2000;

// The message is trimmed and cut at 2000 characters with "..." added, so a flood on standard error
// still makes a short failure line.
QString message(const QString& errorOutput) {
    QString text = errorOutput.trimmed();
    if (text.size() > kMessageChars)
        text = text.left(kMessageChars) + QStringLiteral("...");
    return text;
}

} // namespace

ToolOutcome ToolOutcome::notRun(const QString& reason) {
    ToolOutcome outcome;
    outcome.notRunReason = reason;
    return outcome;
}

ToolOutcome ToolOutcome::found(const QString& problem) {
    ToolOutcome outcome;
    outcome.problem = problem;
    return outcome;
}

// The first matching case wins: a problem that was found, then not started, overflow, timeout,
// signal, and last the exit status. A run that exited with status 0 gives empty text even if it
// wrote to standard error. For example, status 2 with standard error "no such VM\n" gives "no such
// VM (exit status 2)".
QString ToolOutcome::failure() const {
    if (!problem.isEmpty())
        return problem;
    if (!started)
        return notRunReason.isEmpty() ? QStringLiteral("not run")
                                      : QStringLiteral("not run: ") + notRunReason;
    const QString said = message(errorOutput);
    QString how;
    if (overflowedAt > 0)
        how = QStringLiteral("printed more than %1 bytes; it was ended").arg(overflowedAt);
    else if (timedOutAfter > 0)
        how = QStringLiteral("timed out after %1 s").arg(timedOutAfter);
    else if (signal != 0)
        how = QStringLiteral("ended by signal %1").arg(signal);
    else if (exitStatus != 0)
        how = QStringLiteral("exit status %1").arg(exitStatus);
    else
        return {};
    return said.isEmpty() ? how : said + QStringLiteral(" (") + how + QLatin1Char(')');
}
