// SPDX-License-Identifier: GPL-3.0-or-later

#include "installers/HostApply.h"

#include "installers/DocumentInstall.h"
#include "installers/ServiceInstaller.h"
#include "privileged/StepReport.h"

namespace HostDocument {

namespace {

// Applies the policy changes in order (a later one for the same user wins), saves, then reads the
// stored policy back; a save that reports success but stores other values still gives an error.
QString policyError(AutostartConfig& config, const QList<Change>& changes) {
    for (const Change& change : changes) {
        if (change.kind == Change::PolicyDefault)
            config.m_default_policy = change.defaultPolicy;
        else if (change.kind == Change::PolicyUser) {
            config.setUserAllowed(change.user, change.entry.allowed);
            config.setStartupDelay(change.user, change.entry.startup_delay);
        }
    }
    QString error;
    if (!config.save(&error))
        return error;
    // As `policy`: what counts is what is stored, read back.
    const AutostartConfig stored;
    bool kept = stored.m_default_policy == config.m_default_policy;
    for (const Change& change : changes)
        if (change.kind == Change::PolicyUser) {
            // A user missing from the stored map reads as a default entry, which fails unless the
            // change asked for those defaults.
            const user_attrib got = stored.m_users.value(change.user);
            kept = kept && got.allowed == change.entry.allowed &&
                   got.startup_delay == change.entry.startup_delay;
        }
    return kept ? QString() : QStringLiteral("the policy could not be stored");
}

// One machine written as `set` writes it, then read back.
bool writeMachine(const Change& change, ApplyOutcome& outcome) {
    // A note is kept even when the write fails; the error's first line becomes the error, the rest
    // its details.
    const VMTables::AutostartWrite write = VMTables::writeAutostart(
        change.user, change.name, change.uuid, change.autostart, change.delay, change.stopType);
    if (!write.note.isEmpty())
        outcome.notes << write.note;
    if (!write.written) {
        QStringList lines = write.error.split(QLatin1Char('\n'));
        outcome.error = lines.takeFirst();
        outcome.details = lines;
        return false;
    }
    const VMInfoRead back = VMTables::fetchVMInfo(change.user, change.name, change.uuid);
    const vm_attrib& got = back.record;
    // The stop type is compared only when autostart is on and the read-back names one; an empty
    // one passes.
    if (!back.read || got.autostart != change.autostart || got.delay != change.delay ||
        (change.autostart && !got.stopType.isEmpty() && got.stopType != change.stopType)) {
        outcome.error = QStringLiteral("VirtualBox did not take the new settings of machine '%1' "
                                       "of user '%2'")
                            .arg(change.name, change.user);
        if (!back.read)
            outcome.details << back.error;
        return false;
    }
    return true;
}

bool changeService(const HostState& state, const Plan& plan, const Change& change,
                   ApplyOutcome& outcome) {
    AutostartConfig config;
    // Made before the service work and read after it, so its notes and failures cover the
    // uninstall or install below.
    const StepReport steps;
    bool uninstalling = change.action == QLatin1String("uninstall");
    if (uninstalling) {
        BootService::uninstall();
    } else {
        // Decided afresh, after the machines above were written, as `install` decides.
        const InstallPlan decided = InstallPlanning::decide(config, freshInstall(state, plan));
        outcome.install = decided.json();
        if (decided.refused()) {
            // Made after the changes above: the service is what was left as it was.
            QString why = decided.refusal;
            // The earlier changes were made, so "nothing was changed" would be wrong; "nothing was
            // changed, because X" becomes "the boot service was left as it was, because X".
            why.replace(QStringLiteral("nothing was changed, because "), QString());
            outcome.error = QStringLiteral("the boot service was left as it was, because ") + why;
            outcome.details = decided.details;
            return false;
        }
        // An install can turn into an uninstall when no machine is left to start.
        uninstalling = decided.action == InstallPlan::Uninstall;
        if (uninstalling) {
            outcome.notes << QStringLiteral("no machine is set to start any more: the boot "
                                            "service is removed, as install does");
            BootService::uninstall();
        } else {
            BootService::installPlanned(config, decided, plan.startVMs);
        }
    }
    outcome.notes << steps.notes();
    if (!steps.succeeded()) {
        outcome.error =
            QStringLiteral("the boot service was not fully %1ed")
                .arg(uninstalling ? QStringLiteral("remov") : QStringLiteral("install"));
        for (const FailedStep& step : steps.failures())
            outcome.details << QStringLiteral("step '%1': %2: %3")
                                   .arg(step.step, step.command, step.outcome.failure());
        return false;
    }
    const bool wanted = !uninstalling;
    // After the steps succeed, each installed path must exist after an install and be gone after
    // an uninstall; each mismatch becomes a detail and fails the change.
    for (const QString& path : config.installedPaths())
        if (AutostartConfig::entryExists(path) != wanted)
            outcome.details << path + (wanted ? QStringLiteral(" is missing")
                                              : QStringLiteral(" remains"));
    if (!outcome.details.isEmpty()) {
        outcome.error = QStringLiteral("the boot service was not fully %1")
                            .arg(wanted ? QStringLiteral("installed") : QStringLiteral("removed"));
        return false;
    }
    return true;
}

} // namespace

// Policy changes are stored first, together, wherever they sit in the plan; machine and service
// changes then run in plan order and stop at the first failure, so done lists only what was
// applied.
ApplyOutcome applyPlan(const HostState& state, const Plan& plan) {
    ApplyOutcome outcome;
    QList<Change> policy;
    for (const Change& change : plan.changes)
        if (change.kind == Change::PolicyDefault || change.kind == Change::PolicyUser)
            policy << change;
    if (!policy.isEmpty()) {
        AutostartConfig config;
        outcome.error = policyError(config, policy);
        if (!outcome.error.isEmpty())
            return outcome;
        outcome.done << policy;
    }
    for (const Change& change : plan.changes) {
        if (change.kind == Change::Machine && !writeMachine(change, outcome))
            return outcome;
        if (change.kind == Change::Service && !changeService(state, plan, change, outcome))
            return outcome;
        // Policy changes were already added as a group above.
        if (change.kind == Change::Machine || change.kind == Change::Service)
            outcome.done << change;
    }
    return outcome;
}

} // namespace HostDocument
