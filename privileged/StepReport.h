// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/ToolOutcome.h"

#include <QList>
#include <QString>
#include <QStringList>

// One privileged command of a sequence that failed: the step it belongs to
// (the step's log line), the command text and how it went.
struct FailedStep {
    QString step;
    QString command;
    ToolOutcome outcome;
};

// Collects the failures of the privileged commands run while it lives, so a
// sequence that goes on past a failing command (install, uninstall) can still
// tell afterwards what failed. Reports nest: only the innermost one on the
// thread collects. Steps are named by beginStep.
class StepReport {
public:
    StepReport();
    ~StepReport();
    StepReport(const StepReport&) = delete;
    StepReport& operator=(const StepReport&) = delete;

    const QList<FailedStep>& failures() const { return m_failures; }
    // What the sequence did that the administrator should know of although
    // nothing failed (a file kept as a backup, a file left in place).
    const QStringList& notes() const { return m_notes; }
    bool succeeded() const { return m_failures.isEmpty(); }

    // Each failure as three lines: the step, the command, and why it failed
    // (its standard error, exit status, time limit or why it did not run).
    QString text() const;

    // Logs the step's line to the command log and names the commands that
    // follow after it.
    static void beginStep(const QString& label);
    // Notes the outcome of one privileged command; a success is not kept.
    static void record(const QString& command, const ToolOutcome& outcome);
    // Notes a failure of the sequence that is no command (a work file that
    // could not be written, a file missing from the program's bundle).
    static void fail(const QString& what, const QString& why);
    // Notes a fault found in what the sequence left behind: `what` is the
    // path or thing, `problem` says what is wrong with it.
    static void found(const QString& what, const QString& problem);
    // Notes, and logs, one plain sentence for the administrator.
    static void note(const QString& sentence);

private:
    // Filled through the thread's current report while it lives, also when its
    // holder keeps it const: the compiler must not take them as unchanging.
    mutable QList<FailedStep> m_failures;
    mutable QStringList m_notes;
    mutable QString m_step;
    StepReport* m_outer = nullptr;
};
