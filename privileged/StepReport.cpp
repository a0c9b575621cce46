// SPDX-License-Identifier: GPL-3.0-or-later

#include "privileged/StepReport.h"

#include "support/Log.h"

namespace {

// The innermost live report on this thread, or null. Being thread_local, a report collects only
// what its own thread records.
thread_local StepReport* current = nullptr;

} // namespace

// Pushes this report onto the thread's chain: it remembers the report that was current and becomes
// current itself, and the destructor restores that one. Reports must therefore end in the reverse
// order of their creation. For example, with outer A and inner B alive, failures go to B; once B
// is destroyed they go to A again.
StepReport::StepReport() : m_outer(current) {
    current = this;
}

StepReport::~StepReport() {
    current = m_outer;
}

QString StepReport::text() const {
    // Each failure becomes three lines ending in a newline, and a further newline goes between
    // failures, so two failures read as three lines, a blank line, then three lines.
    QString text;
    for (const FailedStep& failed : m_failures) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QStringLiteral("Step: ") + failed.step + QLatin1Char('\n');
        // A fault found in what was left behind names the path, not a command.
        text += (failed.outcome.problem.isEmpty() ? QStringLiteral("Command: ")
                                                  : QStringLiteral("Path: ")) +
                failed.command + QLatin1Char('\n');
        text += QStringLiteral("Error: ") + failed.outcome.failure() + QLatin1Char('\n');
    }
    return text;
}

void StepReport::beginStep(const QString& label) {
    // The label is logged even when no report is alive. It becomes the step of every failure
    // recorded in the innermost report until the next beginStep; outer reports keep their old
    // step.
    log(label, Logger::TMP_LOG);
    if (current)
        current->m_step = label;
}

void StepReport::record(const QString& command, const ToolOutcome& outcome) {
    // Successes are dropped. With no live report the outcome is neither kept nor logged here.
    if (!current || outcome.succeeded())
        return;
    current->m_failures.append(FailedStep{current->m_step, command, outcome});
}

void StepReport::fail(const QString& what, const QString& why) {
    log(what + QStringLiteral(": ") + why, Logger::TMP_LOG);
    if (!current)
        return;
    // The failure is kept as a not-run outcome carrying `why`, so text() lists `what` under
    // "Command:".
    current->m_failures.append(FailedStep{current->m_step, what, ToolOutcome::notRun(why)});
}

void StepReport::found(const QString& what, const QString& problem) {
    log(what + QStringLiteral(": ") + problem, Logger::TMP_LOG);
    if (!current)
        return;
    // Kept as a found outcome, which text() lists under "Path:" rather than "Command:".
    current->m_failures.append(FailedStep{current->m_step, what, ToolOutcome::found(problem)});
}

void StepReport::note(const QString& sentence) {
    log(sentence, Logger::TMP_LOG);
    // Only the innermost report keeps the sentence; outer ones never see it.
    if (current)
        current->m_notes.append(sentence);
}
