// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// What one run of an outside tool came to: what it printed on each stream,
// how it ended, or why it never ran. Readers that only want the text take
// `output`; callers that decide something (save, install, an exit status)
// look at the whole outcome.
struct ToolOutcome {
    QString output;      // standard output, whole
    QString errorOutput; // standard error, whole; never mixed into `output`
    bool started = false;
    QString notRunReason;  // why it was not run, when not started
    QString problem;       // a fault the program found itself, when no tool was run for it
    int exitStatus = -1;   // when it exited by itself; -1 otherwise
    int signal = 0;        // the signal that ended it, 0 when none
    int timedOutAfter = 0; // the time limit in seconds, when the run was ended at it
    // The cap in bytes, when the run was ended for printing more than it; its
    // output is then dropped.
    qint64 overflowedAt = 0;

    // A run that was never started.
    static ToolOutcome notRun(const QString& reason);
    // No tool run, but a fault the program found (a piece that did not check out).
    static ToolOutcome found(const QString& problem);

    // Started, ended by itself with status 0.
    bool succeeded() const {
        return started && timedOutAfter == 0 && overflowedAt == 0 && signal == 0 && exitStatus == 0;
    }

    // Why it failed, in one line an administrator can act on: the tool's own
    // message (its standard error) and the exit status, "timed out after N s",
    // "printed more than N bytes",
    // "not run: <reason>", or the problem found. Empty when it succeeded.
    QString failure() const;
};
