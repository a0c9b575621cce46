// SPDX-License-Identifier: GPL-3.0-or-later
#include "installers/DocumentInstall.h"

#include "support/Volumes.h"

namespace HostDocument {

// Replays the plan's policy changes on a copy of the current policy, in plan order, and indexes
// machine changes by uuid so each machine is judged by its planned settings rather than its
// recorded ones; nothing is written.
PredictedInstall predictedInstall(const HostState& state, const Plan& plan) {
    PredictedInstall predicted{state.policy, {}};
    AutostartConfig& policy = predicted.policy;
    InstallFacts& facts = predicted.facts;
    QMap<QString, const Change*> machineChanges;
    for (const Change& change : plan.changes) {
        if (change.kind == Change::PolicyDefault)
            policy.m_default_policy = change.defaultPolicy;
        else if (change.kind == Change::PolicyUser) {
            policy.setUserAllowed(change.user, change.entry.allowed);
            policy.setStartupDelay(change.user, change.entry.startup_delay);
        } else if (change.kind == Change::Machine)
            machineChanges.insert(change.uuid, &change);
    }
    AutostartGathering& gathered = facts.gathering;
    for (const Machine& machine : state.machines) {
        // Machines without a record are left out.
        if (!machine.record)
            continue;
        const Change* change = machineChanges.value(machine.uuid);
        // A planned change wins over the record: a machine being turned off drops out, one being
        // turned on is counted.
        if (!(change ? change->autostart : machine.record->autostart))
            continue;
        MachineBootFacts boot;
        boot.user = machine.owner;
        boot.machine = machine.name;
        boot.volume = volumeForFile(settingsFilePath(machine.record->cfg));
        boot.stopType = change ? change->stopType : machine.record->stopType;
        gathered.setToStart << boot;
        // A machine with no volume is still set to start but adds no volume, name or owner.
        if (!boot.volume) {
            gathered.withoutVolume << machine.name;
            continue;
        }
        gathered.volumes.insert(*boot.volume);
        gathered.names << machine.name;
        gathered.owners << machine.owner;
    }
    for (const Unbound& machine : state.unbound) {
        MachineBootFacts boot;
        boot.user = machine.owner;
        boot.machine = machine.name;
        gathered.unbound << boot;
    }
    // The users the document goes past are carried over as they are.
    gathered.unreadUsers = state.skipped;
    gathered.failures = state.skippedFailures;
    facts.skipUnreadable = plan.skipUnreadable;
    return predicted;
}

// Gathers from VirtualBox afresh, so it must run after the machine changes are written to see
// them.
InstallFacts freshInstall(const HostState& state, const Plan& plan) {
    InstallFacts facts;
    facts.gathering = VMTables().gatherAutostart(state.users);
    facts.skipUnreadable = plan.skipUnreadable;
    return facts;
}

} // namespace HostDocument
