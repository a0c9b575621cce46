// SPDX-License-Identifier: GPL-3.0-or-later

#include "autostart/InstallOutlook.h"

#include "support/AppInfo.h"

#include <QSet>

QString HeldBack::text() const {
    return QStringLiteral("%1 (%2): %3").arg(facts.machine, facts.user, verdict.reason(facts));
}

InstallOutlook InstallOutlook::of(const AutostartConfig& config,
                                  const AutostartGathering& gathered) {
    // One setup is built from the stored policy and the gathered volumes, and every verdict below
    // shares it.
    const BootSetup setup = BootSetup::fromStored(config, gathered.volumes);
    QSet<QString> withInaccessible;
    // This pass must cover every machine before any verdict is made, because the flag passed to
    // willStart for a user depends on all of that user's machines, also those later in the list.
    for (const MachineBootFacts& facts : gathered.setToStart)
        if (!facts.accessible)
            withInaccessible.insert(facts.user);
    InstallOutlook outlook;
    for (const MachineBootFacts& facts : gathered.setToStart) {
        const StartVerdict verdict = willStart(setup, facts, withInaccessible.contains(facts.user));
        // Each machine goes into exactly one of the two lists, in the gathering's order.
        if (verdict.willStart())
            outlook.starting.append(facts);
        else
            outlook.heldBack.append({facts, verdict});
    }
    return outlook;
}

QString InstallOutlook::nothingToStart() const {
    // An empty string means at least one machine will start.
    if (!starting.isEmpty())
        return {};
    QStringList refused;
    QSet<QString> seen;
    bool others = false;
    for (const HeldBack& machine : heldBack) {
        // Only the four verdicts about the user, not about the machine, count as a refusal; each
        // refused user is listed once, in the order first met.
        switch (machine.verdict.block) {
        case StartBlock::UserDenied:
        case StartBlock::UserDeniedByDefault:
        case StartBlock::UserNameUnwritable:
        case StartBlock::UserEntryRefused:
            if (!seen.contains(machine.facts.user)) {
                seen.insert(machine.facts.user);
                refused << machine.facts.user;
            }
            break;
        default:
            others = true;
        }
    }
    if (refused.isEmpty())
        return others ? localized("No machine will start at boot: none of the machines set to "
                                  "start can be started (see why for each)")
                      : localized("No machine will start at boot: none is set to start");
    // A few names say who; hundreds would bury the sentence.
    constexpr qsizetype kNamesShown = 5;
    // For example, seven refused users give "u1, u2, u3, u4, u5 and 2 more".
    QString users = refused.mid(0, kNamesShown).join(QStringLiteral(", "));
    if (refused.size() > kNamesShown)
        users = localized("%1 and %2 more").arg(users).arg(refused.size() - kNamesShown);
    return others ? localized("No machine will start at boot: the policy refuses users with "
                              "machines set to start (%1), and the other machines set to start "
                              "cannot be started (see why for each)")
                        .arg(users)
                  : localized("No machine will start at boot: the policy refuses every user with "
                              "machines set to start (%1)")
                        .arg(users);
}
