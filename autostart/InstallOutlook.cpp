#include "autostart/InstallOutlook.h"

QString HeldBack::text() const {
    return QStringLiteral("%1 (%2): %3").arg(facts.machine, facts.user, verdict.reason(facts));
}

InstallOutlook InstallOutlook::of(const AutostartConfig& config,
                                  const AutostartGathering& gathered) {
    const BootSetup setup = BootSetup::fromStored(config, gathered.volumes);
    InstallOutlook outlook;
    for (const MachineBootFacts& facts : gathered.setToStart) {
        const StartVerdict verdict = willStart(setup, facts);
        if (verdict.willStart())
            outlook.starting.append(facts);
        else
            outlook.heldBack.append({facts, verdict});
    }
    return outlook;
}
