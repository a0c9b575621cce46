// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/ServiceChange.h"

#include "autostart/AutostartConfig.h"
#include "cli/CommandSupport.h"
#include "installers/ServiceInstaller.h"
#include "privileged/StepReport.h"

using namespace CliSupport;

namespace {

// With present true, the installed paths that exist; with false, those that do not. Install looks
// for missing paths, uninstall for remaining ones.
QStringList presentPaths(const AutostartConfig& config, bool present) {
    QStringList paths;
    for (const QString& path : config.installedPaths())
        if (AutostartConfig::entryExists(path) == present)
            paths << path;
    return paths;
}

// The failed steps of an install or uninstall: each step's log line, the
// command and why it failed (its standard error).
int stepsFailed(const StepReport& report, const QString& what) {
    // One line per failed step, shaped step 'NAME': COMMAND: reason.
    QStringList details;
    for (const FailedStep& step : report.failures())
        details << QStringLiteral("step '") + step.step + QStringLiteral("': ") + step.command +
                       QStringLiteral(": ") + step.outcome.failure();
    // The summary counts the failed steps and points to the command log.
    return failureWithDetails(
        what + QStringLiteral("; %1 step(s) failed (see ").arg(report.failures().size()) +
            shown(commandLog()) + QLatin1Char(')'),
        details);
}

} // namespace

namespace ServiceChange {

int install(AutostartConfig& config, const InstallPlan& plan, bool startVMs, QStringList* notes) {
    // The report is made before the steps run and read after them.
    const StepReport steps;
    BootService::installPlanned(config, plan, startVMs);
    *notes = steps.notes();
    // Notes are handed over before success is checked, so the caller has them on failure too;
    // notes must not be null.
    if (!steps.succeeded())
        return stepsFailed(steps, QStringLiteral("the boot service was not fully installed"));
    // Even when every step reports success, each installed path is checked on disk.
    const QStringList missing = presentPaths(config, false);
    if (!missing.isEmpty())
        return failure(QStringLiteral("the boot service was not fully installed; missing ") +
                       shownList(missing) + QStringLiteral(" (see ") + shown(commandLog()) +
                       QLatin1Char(')'));
    return kExitOk;
}

int uninstall(AutostartConfig& config, QStringList* notes) {
    const StepReport steps;
    // Takes no plan; config is used only to list the paths that must be gone.
    BootService::uninstall();
    *notes = steps.notes();
    if (!steps.succeeded())
        return stepsFailed(steps, QStringLiteral("the boot service was not fully removed"));
    const QStringList remaining = presentPaths(config, true);
    if (!remaining.isEmpty())
        return failure(QStringLiteral("the boot service was not fully removed; ") +
                       shownList(remaining) + QStringLiteral(" remain (see ") +
                       shown(commandLog()) + QLatin1Char(')'));
    return kExitOk;
}

// Each note goes on its own line, made visible through shown(); an empty list gives an empty
// string.
QString notesText(const QStringList& notes) {
    QString text;
    for (const QString& note : notes)
        text += QStringLiteral("Note: ") + shown(note) + QLatin1Char('\n');
    return text;
}

} // namespace ServiceChange
