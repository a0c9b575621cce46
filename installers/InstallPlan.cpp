// SPDX-License-Identifier: GPL-3.0-or-later
#include "installers/InstallPlan.h"

#include "host/HostProfile.h"

#include <QJsonArray>
#include <QMap>

namespace {

QJsonArray strings(const QStringList& list) {
    return QJsonArray::fromStringList(list);
}

QJsonArray machinesJson(const QList<MachineBootFacts>& machines) {
    QJsonArray list;
    for (const MachineBootFacts& machine : machines)
        list.append(QJsonObject{{QStringLiteral("user"), machine.user},
                                {QStringLiteral("name"), machine.machine}});
    return list;
}

// The gathering without the machines of the users gone past.
AutostartGathering without(const AutostartGathering& gathered, const QStringList& skipped) {
    AutostartGathering kept;
    for (const MachineBootFacts& facts : gathered.setToStart) {
        if (skipped.contains(facts.user))
            continue;
        kept.setToStart << facts;
        // A machine with no volume still counts as set to start, but it adds nothing to the
        // volume, name and owner lists. Only machines with a volume feed those three lists.
        if (!facts.volume) {
            kept.withoutVolume << facts.machine;
            continue;
        }
        // Volumes go in with insert while names and owners are appended, so two machines on one
        // volume add one volume and two names and owners.
        kept.volumes.insert(*facts.volume);
        kept.names << facts.machine;
        kept.owners << facts.user;
    }
    // Unbound machines are filtered by owner as well, so a skipped user adds to no list at all.
    for (const MachineBootFacts& facts : gathered.unbound)
        if (!skipped.contains(facts.user))
            kept.unbound << facts;
    return kept;
}

QString usersText(const QStringList& users) {
    return users.join(QStringLiteral(", "));
}

} // namespace

// Refuse breaks out to the shared return, so any value the switch does not match also reads
// "refuse".
QString InstallPlan::actionName() const {
    switch (action) {
    case Install:
        return QStringLiteral("install");
    case Uninstall:
        return QStringLiteral("uninstall");
    case Refuse:
        break;
    }
    return QStringLiteral("refuse");
}

// A refused plan carries only action, refusal, details and unread_users. Any other plan, Uninstall
// included, carries the full set of lists and none of the refusal keys.
QJsonObject InstallPlan::json() const {
    QJsonObject plan{{QStringLiteral("action"), actionName()}};
    if (refused()) {
        plan.insert(QStringLiteral("refusal"), refusal);
        plan.insert(QStringLiteral("details"), strings(details));
        plan.insert(QStringLiteral("unread_users"), strings(unreadUsers));
        return plan;
    }
    // "vms" repeats the names from "starting", in the same order, without their owners.
    QStringList startingNames;
    for (const MachineBootFacts& machine : starting)
        startingNames << machine.machine;
    // Each held-back machine is reported with the reason its verdict gives for its own facts.
    QJsonArray held;
    for (const HeldBack& machine : heldBack)
        held.append(QJsonObject{{QStringLiteral("user"), machine.facts.user},
                                {QStringLiteral("name"), machine.facts.machine},
                                {QStringLiteral("reason"), machine.verdict.reason(machine.facts)}});
    plan.insert(QStringLiteral("vms"), strings(startingNames));
    plan.insert(QStringLiteral("starting"), machinesJson(starting));
    plan.insert(QStringLiteral("held_back"), held);
    plan.insert(QStringLiteral("unbound"), machinesJson(unbound));
    plan.insert(QStringLiteral("without_volume"), strings(withoutVolume));
    plan.insert(QStringLiteral("volumes"), strings(volumes));
    plan.insert(QStringLiteral("left_out"), strings(leftOut));
    plan.insert(QStringLiteral("skipped"), strings(skipped));
    plan.insert(QStringLiteral("nothing_to_start"), nothingToStart);
    // Only an Install reports a stop timeout, so an Uninstall reports 0 whatever budget holds.
    plan.insert(QStringLiteral("stop_timeout"), action == Install ? budget.timeout : 0);
    plan.insert(QStringLiteral("notes"), strings(notes));
    return plan;
}

namespace InstallPlanning {

QString usersRefusal() {
    return QStringLiteral("nothing was changed, because the users could not be listed:");
}

QString unreadRefusal() {
    return QStringLiteral("nothing was changed, because VirtualBox could not be read for every "
                          "user:");
}

// QMap keeps users sorted by name, so values() gives one list per user in name order, each list in
// the machines' order. For example, (bob, acpi), (ann, save), (bob, save) give [[save], [acpi,
// save]].
QList<QStringList> stopTypesPerUser(const QList<MachineBootFacts>& machines) {
    // One entry per machine, under its owner: each user's stop runs its
    // machines one after another.
    QMap<QString, QStringList> byUser;
    for (const MachineBootFacts& machine : machines)
        byUser[machine.user] << machine.stopType;
    return byUser.values();
}

InstallPlan decide(const AutostartConfig& policy, const InstallFacts& facts) {
    InstallPlan plan;
    // A failed user list refuses before the gathering is looked at, so unreadUsers stays empty and
    // skipUnreadable cannot get past it.
    if (!facts.usersError.isEmpty()) {
        plan.refusal = usersRefusal();
        plan.details = {facts.usersError};
        return plan;
    }
    const AutostartGathering& gathered = facts.gathering;
    // Blocking holds the unread users that skipUnreadable does not name. A single one of them
    // refuses the whole plan.
    QStringList blocking;
    for (const QString& user : gathered.unreadUsers)
        if (!facts.skipUnreadable.contains(user))
            blocking << user;
    // A failure no user is named for (none known today) blocks as well.
    if (!blocking.isEmpty() || (gathered.unreadUsers.isEmpty() && !gathered.complete())) {
        // The refusal names every unread user, including those already skipped, so one answer can
        // name them all in skipUnreadable.
        plan.refusal = unreadRefusal();
        plan.details = gathered.failures;
        plan.unreadUsers = gathered.unreadUsers;
        return plan;
    }
    // Reaching here means every unread user was named to be skipped, so all of them are skipped.
    plan.skipped = gathered.unreadUsers;
    // Names given to skip that turned out readable are kept, not skipped, and only earn a note.
    // For example, skipUnreadable [ann, bob] with unread [bob] skips bob and notes ann.
    for (const QString& user : facts.skipUnreadable)
        if (!gathered.unreadUsers.contains(user))
            plan.notes << QStringLiteral("VirtualBox could be read for %1: nothing of theirs was "
                                         "skipped")
                              .arg(user);
    const AutostartGathering kept = without(gathered, plan.skipped);
    // With nothing to start among the kept users, the choice is between Uninstall and Refuse.
    if (!kept.anyToStart()) {
        if (!plan.skipped.isEmpty()) {
            // Their machines may be set to start: the service is not taken from them.
            plan.action = InstallPlan::Refuse;
            plan.refusal = QStringLiteral("nothing was changed, because no machine of the users "
                                          "read is set to start and the machines of %1 are not "
                                          "known: removing the boot service could leave theirs "
                                          "without it")
                               .arg(usersText(plan.skipped));
            plan.details = gathered.failures;
            return plan;
        }
        // Uninstall is reached only when no user was skipped and no machine is set to start.
        plan.action = InstallPlan::Uninstall;
        return plan;
    }
    plan.action = InstallPlan::Install;
    const InstallOutlook outlook = InstallOutlook::of(policy, kept);
    plan.starting = outlook.starting;
    plan.heldBack = outlook.heldBack;
    plan.unbound = kept.unbound;
    plan.withoutVolume = kept.withoutVolume;
    // The set has no useful order, so the list is sorted to keep the reported volumes stable
    // between runs.
    plan.volumes = QStringList(kept.volumes.cbegin(), kept.volumes.cend());
    plan.volumes.sort();
    // Every machine set to start counts, not only those that will: one
    // started by hand is stopped at shutdown all the same, and a stop cut
    // short strands it.
    plan.stopTypesPerUser = stopTypesPerUser(kept.setToStart);
    // The budget is worked out from the per-user lists, so a user's machines add up one after
    // another.
    plan.budget = StopBudget::of(plan.stopTypesPerUser);
    plan.leftOut = policy.unreadableUserNames();
    plan.nothingToStart = outlook.nothingToStart();
    const HostProfile& host = Host::current();
    if (!plan.skipped.isEmpty())
        plan.notes << QStringLiteral("the machines of %1 are not known (VirtualBox could not be "
                                     "read for them): they are not listed here, and their "
                                     "volumes are not waited for")
                          .arg(usersText(plan.skipped));
    // Every volume the host finds a problem with gets its own note; a volume with an empty answer
    // adds none.
    for (const QString& volume : plan.volumes)
        if (const QString why = host.volumeProblem(volume); !why.isEmpty())
            plan.notes
                << QStringLiteral("the machines on %1 can't be waited for: %2").arg(volume, why);
    if (const QString note = host.sideBySideNote(); !note.isEmpty())
        plan.notes << note;
    // The budget warning comes last and is left out when empty.
    if (const QString note = StopBudget::warning(plan.budget); !note.isEmpty())
        plan.notes << note;
    return plan;
}

} // namespace InstallPlanning
