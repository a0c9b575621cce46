// SPDX-License-Identifier: GPL-3.0-or-later

// HostDocument::plan: the whole document checked first, then what differs.
#include "autostart/StartDelay.h"
#include "host/HostProfile.h"
#include "installers/DocumentInstall.h"
#include "installers/HostDocument.h"
#include "vbox/StopType.h"

#include <algorithm>
#include <cmath>

namespace HostDocument {

namespace {

// The largest start delay of one machine the window's stepper and `set` write;
// a longer one set elsewhere may be kept as it is.
constexpr qint64 kMaxMachineDelay = 60;

// Collects the problems of one document, each prefixed with where it is.
struct Checker {
    // Shared by every check of one document; all problems accumulate here, and plan gives nothing
    // if any was added.
    QStringList* errors;

    // An empty place is for the document's top level, such as an unknown top-level key.
    void problem(const QString& where, const QString& what) const {
        *errors << (where.isEmpty() ? what : where + QStringLiteral(": ") + what);
    }
    // Only the keys a part may have; a typo must not pass silently.
    void keys(const QJsonObject& object, const QStringList& known, const QString& where) const {
        // Every unknown key is reported and checking goes on; known keys are not checked here.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            if (!known.contains(it.key()))
                problem(where, QStringLiteral("unknown key '%1' (known: %2)")
                                   .arg(it.key(), known.join(QStringLiteral(", "))));
    }
    // A whole number from `low` to `high`; nothing (after saying why) otherwise.
    std::optional<qint64> number(const QJsonValue& value, qint64 low, qint64 high,
                                 const QString& where) const {
        // NaN as the fallback makes a non-number fail the whole-number test too. 2.5 is refused
        // here; 61 against a limit of 60 passes this test and is refused below as "must be 0 to
        // 60, not 61".
        const double x = value.toDouble(std::nan(""));
        if (!value.isDouble() || x != std::floor(x)) {
            problem(where, QStringLiteral("must be a whole number"));
            return std::nullopt;
        }
        // Both ends are allowed.
        if (x < double(low) || x > double(high)) {
            problem(where, QStringLiteral("must be %1 to %2, not %3").arg(low).arg(high).arg(x));
            return std::nullopt;
        }
        // The value lies within [low, high], so the conversion keeps it whole.
        return qint64(x);
    }
    std::optional<bool> boolean(const QJsonValue& value, const QString& where) const {
        if (!value.isBool()) {
            problem(where, QStringLiteral("must be true or false"));
            return std::nullopt;
        }
        return value.toBool();
    }
    std::optional<QJsonObject> object(const QJsonValue& value, const QString& where) const {
        if (!value.isObject()) {
            problem(where, QStringLiteral("must be an object"));
            return std::nullopt;
        }
        return value.toObject();
    }
};

// Only values that differ from the stored policy become changes; a malformed value is reported and
// leaves its field as stored.
void planPolicy(const HostState& state, const QJsonObject& policy, const Checker& check,
                Plan& plan) {
    check.keys(policy, {QStringLiteral("default"), QStringLiteral("users")},
               QStringLiteral("policy"));
    if (policy.contains(QStringLiteral("default"))) {
        // A non-string default reads as an empty word and is reported below.
        const QString word = policy.value(QStringLiteral("default")).toString();
        if (word != QLatin1String("allow") && word != QLatin1String("deny"))
            check.problem(QStringLiteral("policy.default"),
                          QStringLiteral("must be allow or deny"));
        else if ((word == QLatin1String("allow")) != state.policy.m_default_policy) {
            Change change;
            change.kind = Change::PolicyDefault;
            change.defaultPolicy = word == QLatin1String("allow");
            change.before =
                state.policy.m_default_policy ? QStringLiteral("allow") : QStringLiteral("deny");
            change.after = word;
            plan.changes << change;
        }
    }
    if (!policy.contains(QStringLiteral("users")))
        return;
    const auto users =
        check.object(policy.value(QStringLiteral("users")), QStringLiteral("policy.users"));
    if (!users)
        return;
    for (auto it = users->constBegin(); it != users->constEnd(); ++it) {
        const QString user = it.key();
        const QString where = QStringLiteral("policy.users.") + user;
        const auto entry = check.object(it.value(), where);
        if (!entry)
            continue;
        check.keys(*entry, {QStringLiteral("allow"), QStringLiteral("startup_delay")}, where);
        // `wanted` starts as the stored entry, so a key left out keeps its stored value, null
        // resets it, and an invalid value, already reported, changes nothing.
        const user_attrib stored = state.policy.m_users.value(user);
        user_attrib wanted = stored;
        if (entry->contains(QStringLiteral("allow"))) {
            const QJsonValue allow = entry->value(QStringLiteral("allow"));
            if (allow.isNull())
                wanted.allowed.reset();
            else if (const auto value = check.boolean(allow, where + QStringLiteral(".allow")))
                wanted.allowed = *value;
        }
        if (entry->contains(QStringLiteral("startup_delay"))) {
            const QJsonValue delay = entry->value(QStringLiteral("startup_delay"));
            if (delay.isNull())
                wanted.startup_delay.reset();
            else if (const auto value = check.number(delay, 0, AutostartConfig::maxStartupDelay,
                                                     where + QStringLiteral(".startup_delay")))
                wanted.startup_delay = int(*value);
        }
        // An unchanged entry is skipped before the user check, so an exported entry for a user no
        // longer offered applies back without error.
        if (wanted.allowed == stored.allowed && wanted.startup_delay == stored.startup_delay)
            continue;
        // As `policy user`: only the users the window offers can be given an entry.
        if (!state.users.contains(user)) {
            check.problem(where, QStringLiteral("unknown user '%1'").arg(user));
            continue;
        }
        Change change;
        change.kind = Change::PolicyUser;
        change.user = user;
        change.entry = wanted;
        change.before = userJson(stored);
        change.after = userJson(wanted);
        plan.changes << change;
    }
}

// The listed machine an entry names: by UUID (any case), else by a name no
// other machine of the owner has. Nothing after saying why.
const Machine* findMachine(const HostState& state, const QString& owner, const QJsonObject& entry,
                           const Checker& check, const QString& where) {
    // A non-null uuid decides alone and the name is then not looked at; UUIDs compare without
    // case.
    const QJsonValue uuid = entry.value(QStringLiteral("uuid"));
    const QJsonValue name = entry.value(QStringLiteral("name"));
    if (!uuid.isUndefined() && !uuid.isNull()) {
        if (!uuid.isString()) {
            check.problem(where, QStringLiteral("uuid must be a string"));
            return nullptr;
        }
        for (const Machine& machine : state.machines)
            if (machine.owner == owner &&
                machine.uuid.compare(uuid.toString(), Qt::CaseInsensitive) == 0)
                return &machine;
        check.problem(
            where,
            QStringLiteral("user '%1' has no machine with UUID %2").arg(owner, uuid.toString()));
        return nullptr;
    }
    // Reached with no uuid given; a name is then required.
    if (!name.isString()) {
        check.problem(where, QStringLiteral("needs the machine's uuid or name"));
        return nullptr;
    }
    // Every same-named machine of the owner is gathered, so a duplicate name is reported rather
    // than one being picked.
    QList<const Machine*> named;
    for (const Machine& machine : state.machines)
        if (machine.owner == owner && machine.name == name.toString())
            named << &machine;
    // A name VirtualBox's list could not bind gets the unbound sentence, not "no machine".
    if (named.isEmpty()) {
        const bool unbound =
            std::any_of(state.unbound.cbegin(), state.unbound.cend(), [&](const Unbound& machine) {
                return machine.owner == owner && machine.name == name.toString();
            });
        check.problem(
            where,
            unbound ? unboundText({owner, name.toString()})
                    : QStringLiteral("user '%1' has no machine '%2'").arg(owner, name.toString()));
        return nullptr;
    }
    // Two machines named 'x' give "has 2 machines named 'x'" followed by both UUIDs, so the user
    // can pick one.
    if (named.size() > 1) {
        QStringList uuids;
        for (const Machine* machine : named)
            uuids << machine->uuid;
        check.problem(where,
                      QStringLiteral("user '%1' has %2 machines named '%3'; give the uuid of "
                                     "one: %4")
                          .arg(owner)
                          .arg(named.size())
                          .arg(name.toString(), uuids.join(QStringLiteral(", "))));
        return nullptr;
    }
    return named.first();
}

// Checks, in order: owner, machine, repetition, each given field, then whether anything is set;
// only then the new values are worked out and compared, and a change is refused unless the machine
// is stopped.
void planMachine(const HostState& state, const QJsonObject& entry, const Checker& check,
                 const QString& where, QSet<QString>& seen, Plan& plan) {
    check.keys(entry,
               {QStringLiteral("owner"), QStringLiteral("uuid"), QStringLiteral("name"),
                QStringLiteral("autostart"), QStringLiteral("delay"), QStringLiteral("stop_type"),
                // What export tells only; ignored here.
                QStringLiteral("name_shared"), QStringLiteral("accessible"),
                QStringLiteral("state")},
               where);
    // A missing or non-string owner reads as empty.
    const QString owner = entry.value(QStringLiteral("owner")).toString();
    if (owner.isEmpty()) {
        check.problem(where, QStringLiteral("needs its owner"));
        return;
    }
    if (!state.users.contains(owner)) {
        check.problem(where, QStringLiteral("unknown user '%1'").arg(owner));
        return;
    }
    const Machine* machine = findMachine(state, owner, entry, check, where);
    if (!machine)
        return;
    // Repetition is judged by UUID, so one machine named once by uuid and once by name is caught.
    if (seen.contains(machine->uuid)) {
        check.problem(where, QStringLiteral("machine %1 is given twice").arg(machine->uuid));
        return;
    }
    seen.insert(machine->uuid);
    std::optional<bool> autostart;
    std::optional<qint64> delay;
    std::optional<QString> stopType;
    bool valid = true;
    // The check comes before `&& valid`, so each field is checked and reported even after an
    // earlier one failed.
    if (const QJsonValue value = entry.value(QStringLiteral("autostart")); !value.isUndefined())
        valid = (autostart = check.boolean(value, where + QStringLiteral(".autostart"))) && valid;
    if (const QJsonValue value = entry.value(QStringLiteral("delay")); !value.isUndefined()) {
        // As `set`: a new delay up to kMaxMachineDelay; the one the machine has stays allowed.
        const qint64 held = machine->record ? machine->record->delay : 0;
        // The held delay is also allowed when kept. Held 90: giving 90 allows up to 90 and passes,
        // giving 80 allows up to 60 and fails; held 30: giving 30 allows up to 60.
        const qint64 high = value.isDouble() && value.toDouble() == double(held)
                                ? std::max(held, kMaxMachineDelay)
                                : kMaxMachineDelay;
        valid = (delay = check.number(value, 0, high, where + QStringLiteral(".delay"))) && valid;
    }
    if (const QJsonValue value = entry.value(QStringLiteral("stop_type"));
        !value.isUndefined() && !value.isNull()) {
        // A non-string value parses from an empty string; either way the one message below is
        // given.
        stopType = StopType::parse(value.toString());
        if (!value.isString() || !stopType) {
            check.problem(where + QStringLiteral(".stop_type"),
                          QStringLiteral("must be one of ") +
                              StopType::all().join(QStringLiteral(", ")));
            valid = false;
        }
    }
    if (!valid)
        return;
    // Absent fields mean only that the machine exists is checked: owner, lookup and repetition.
    if (!autostart && !delay && !stopType)
        return; // named only: it exists, nothing to set
    // An inaccessible machine is refused only when something is to be set on it.
    if (!machine->record) {
        check.problem(where, QStringLiteral("VirtualBox cannot read machine '%1' (inaccessible)")
                                 .arg(machine->name));
        return;
    }
    const vm_attrib& current = *machine->record;
    // Fields not given keep the machine's current values.
    const bool newAutostart = autostart.value_or(current.autostart);
    const qint64 newDelay = delay.value_or(current.delay);
    // The host's shutdown stops only machines that start at boot: a stop type
    // for one that does not is refused, unless it is the one it has (an export)
    // or disabled, what `set` gives a machine that does not start.
    if (!newAutostart && stopType && *stopType != current.stopType &&
        *stopType != QLatin1String("disabled")) {
        check.problem(where, QStringLiteral("a stop type is for a machine that starts at boot"));
        return;
    }
    // As `set`: without a choice a machine that starts at boot keeps its type.
    const QString newStopType =
        newAutostart ? stopType.value_or(StopType::kept(current)) : QStringLiteral("disabled");
    // VirtualBox's showvminfo does not report the stop type (7.0 prints no
    // autostop-type line): an unknown one is no difference, or every run would
    // write it again. It is written with any other change.
    const bool stopTypeKnown = !current.stopType.isEmpty();
    // A stop type counts only for a machine that starts at boot and only when VirtualBox reported
    // one. Current autostart on, delay 10, stop type unknown, and the entry gives only a stop
    // type: no difference, and the warning below.
    const bool differs = newAutostart != current.autostart || newDelay != current.delay ||
                         (newAutostart && stopTypeKnown && newStopType != current.stopType);
    if (newAutostart && !stopTypeKnown && stopType && !differs)
        plan.warnings << QStringLiteral("machine '%1' of user '%2': VirtualBox does not report "
                                        "its stop type, so %3 is not written alone; it is "
                                        "written with a change of autostart or delay")
                             .arg(machine->name, owner, *stopType);
    // As `set`, a delay the boot service will not wait out is told, set now or kept.
    if (const QString warning = newAutostart ? StartDelay::warning(newDelay) : QString();
        !warning.isEmpty())
        plan.warnings << QStringLiteral("machine '%1' of user '%2': ").arg(machine->name, owner) +
                             warning;
    // Without a difference the machine's state is not looked at, so applying an export of a
    // running machine passes.
    if (!differs)
        return;
    // Only a change needs a stopped machine; an empty state is named as unknown.
    if (!current.isStopped()) {
        check.problem(where,
                      QStringLiteral("machine '%1' of user '%2' is %3; only a stopped "
                                     "machine (poweroff or aborted) can be changed")
                          .arg(machine->name, owner,
                               current.state.isEmpty() ? QStringLiteral("in an unknown state")
                                                       : current.state));
        return;
    }
    Change change;
    change.kind = Change::Machine;
    change.user = owner;
    change.name = machine->name;
    change.uuid = machine->uuid;
    change.autostart = newAutostart;
    change.delay = newDelay;
    change.stopType = newStopType;
    // Same shape as export's entries; planService compares the `autostart` of before and after.
    change.before = machineJson(current.autostart, current.delay, current.stopType);
    change.after = machineJson(newAutostart, newDelay, newStopType);
    plan.changes << change;
}

// Called last by plan, so plan.changes already holds the policy and machine changes that
// predictedInstall and the rendering test below are given.
void planService(const HostState& state, const QJsonObject& service, const Checker& check,
                 Plan& plan) {
    check.keys(service,
               {QStringLiteral("installed"), QStringLiteral("start_vms"), QStringLiteral("enabled"),
                QStringLiteral("current"), QStringLiteral("skip_unreadable")},
               QStringLiteral("service"));
    // Only reported here; plan.skipUnreadable is still built from the string entries alone.
    if (const QJsonValue skip = service.value(QStringLiteral("skip_unreadable"));
        !skip.isUndefined()) {
        const QJsonArray users = skip.toArray();
        const bool names =
            skip.isArray() && std::all_of(users.begin(), users.end(),
                                          [](const QJsonValue& user) { return user.isString(); });
        if (!names)
            check.problem(QStringLiteral("service.skip_unreadable"),
                          QStringLiteral("must be a list of user names"));
    }
    // Wrapped in a document so the same reader that readState's caller uses picks the names.
    plan.skipUnreadable = skipUnreadable(QJsonObject{{QStringLiteral("service"), service}});
    // Left out, the stored setting, as `install` takes it.
    plan.startVMs = state.startVMs;
    std::optional<bool> startVMs;
    // An invalid start_vms is reported and the stored setting stays.
    if (service.contains(QStringLiteral("start_vms")))
        if ((startVMs = check.boolean(service.value(QStringLiteral("start_vms")),
                                      QStringLiteral("service.start_vms"))))
            plan.startVMs = *startVMs;
    // Nothing when left out or invalid: the service is then left as it is, apart from the enabled
    // check.
    std::optional<bool> installed;
    if (service.contains(QStringLiteral("installed")))
        installed = check.boolean(service.value(QStringLiteral("installed")),
                                  QStringLiteral("service.installed"));
    Change change;
    change.kind = Change::Service;
    // Installed on request only where `install` would install: with nothing to
    // start it is removed, and a user whose machines are unknown refuses.
    std::optional<InstallPlan> decided;
    // Decided only on a request to install; the install plan is kept in the plan even when
    // refused.
    if (installed && *installed) {
        const PredictedInstall predicted = predictedInstall(state, plan);
        decided = InstallPlanning::decide(predicted.policy, predicted.facts);
        plan.install = decided->json();
        if (decided->refused())
            check.problem(QStringLiteral("service.installed"),
                          decided->refusal + QLatin1Char(' ') +
                              decided->details.join(QStringLiteral("; ")));
        else
            plan.warnings << decided->notes;
    }
    // With nothing to start, removal is an action only where some piece is there; otherwise there
    // is only the warning.
    if (decided && decided->action == InstallPlan::Uninstall) {
        plan.warnings << (state.anyPiecePresent
                              ? QStringLiteral("service.installed: no machine is set to start, so "
                                               "the boot service is removed, as install does")
                              : QStringLiteral("service.installed: no machine is set to start, so "
                                               "the boot service is not installed, as install "
                                               "does"));
        if (state.anyPiecePresent)
            change.action = QStringLiteral("uninstall");
    } else if (installed && *installed) {
        // What the service renders changes with the policy and the machines set to start.
        bool rendersOtherwise = false;
        for (const Change& other : plan.changes)
            rendersOtherwise = rendersOtherwise || other.kind != Change::Machine ||
                               other.before.toObject().value(QStringLiteral("autostart")) !=
                                   other.after.toObject().value(QStringLiteral("autostart"));
        // Installed but not current gives "reinstall"; no piece present gives "install";
        // installed, current and nothing rendering otherwise gives no action.
        if (!state.installed || !state.current || rendersOtherwise)
            change.action =
                state.anyPiecePresent ? QStringLiteral("reinstall") : QStringLiteral("install");
    } else if (installed && state.anyPiecePresent) {
        change.action = QStringLiteral("uninstall");
    }
    // Covers both install and reinstall.
    const bool installing = !change.action.isEmpty() && change.action != QLatin1String("uninstall");
    // Enabling and disabling is the service manager's: `enabled` is only read,
    // told by export and checked against what the host will be after this run
    // (where the host can tell).
    std::optional<bool> enabled;
    if (const QJsonValue value = service.value(QStringLiteral("enabled"));
        !value.isUndefined() && !value.isNull())
        enabled = check.boolean(value, QStringLiteral("service.enabled"));
    // Unknown where the host cannot tell; true when installing, since an install enables; false
    // after an uninstall; otherwise unchanged. Disabled now with no action gives false, so a
    // document saying true is refused.
    const std::optional<bool> after =
        !state.enabled ? std::nullopt
        : installing   ? std::optional<bool>(true)
                       : std::optional<bool>(change.action.isEmpty() && *state.enabled);
    if (enabled && after && *enabled != *after)
        check.problem(QStringLiteral("service.enabled"),
                      QStringLiteral("is only read: the boot service will be %1 after this run, "
                                     "and apply neither enables nor disables it (the service "
                                     "manager does; an install enables it)")
                          .arg(*after ? QStringLiteral("enabled") : QStringLiteral("disabled")));
    // Warned only when the document leaves `enabled` out; stating it is checked above instead.
    if (!enabled && installing && state.installed && state.enabled == std::optional<bool>(false))
        plan.warnings << QStringLiteral("the boot service is disabled; installing it again "
                                        "enables it");
    // Starting the machines at once is what an install does, not a state to keep.
    if (startVMs && *startVMs && !installing)
        plan.warnings << QStringLiteral("service.start_vms: no machine is started, because this "
                                        "run does not install the boot service (the machines are "
                                        "started at once only by an install)");
    // With no action there is no service change, whatever else was reported.
    if (change.action.isEmpty())
        return;
    change.before = QJsonObject{{QStringLiteral("installed"), state.installed},
                                {QStringLiteral("current"), state.current}};
    // An uninstall gives installed and current both false.
    change.after = QJsonObject{{QStringLiteral("installed"), installing},
                               {QStringLiteral("current"), installing}};
    plan.changes << change;
}

} // namespace

// Every part is checked even after errors so all problems are given at once; policy and machines
// come before the service because planService reads their changes.
std::optional<Plan> plan(const HostState& state, const QJsonObject& document, QStringList* errors) {
    const Checker check{errors};
    Plan plan;
    check.keys(document,
               {QStringLiteral("format"), QStringLiteral("bramblet_version"),
                QStringLiteral("host"), QStringLiteral("policy"), QStringLiteral("machines"),
                QStringLiteral("service"),
                // What export tells only; ignored here.
                QStringLiteral("unbound")},
               QString());
    // A left-out format is accepted; any other value than kFormat is refused.
    if (document.contains(QStringLiteral("format")) &&
        document.value(QStringLiteral("format")) != QJsonValue(kFormat))
        check.problem(QStringLiteral("format"),
                      QStringLiteral("this version reads format %1 only").arg(kFormat));
    const QJsonValue host = document.value(QStringLiteral("host"));
    // A different host is only warned of; a non-string host is ignored.
    if (host.isString() && host.toString() != Host::current().name())
        plan.warnings << QStringLiteral("the document was exported on a %1 host; this one is %2")
                             .arg(host.toString(), Host::current().name());
    // Each unbound machine is warned of whatever the document names.
    for (const Unbound& machine : state.unbound)
        plan.warnings << unboundText(machine);
    if (document.contains(QStringLiteral("policy")))
        if (const auto policy =
                check.object(document.value(QStringLiteral("policy")), QStringLiteral("policy")))
            planPolicy(state, *policy, check, plan);
    if (document.contains(QStringLiteral("machines"))) {
        const QJsonValue machines = document.value(QStringLiteral("machines"));
        // A non-list gives an empty array below, so no entries are checked after this error.
        if (!machines.isArray())
            check.problem(QStringLiteral("machines"), QStringLiteral("must be a list"));
        // Spans the whole list, so a machine repeated in any two entries is caught.
        QSet<QString> seen;
        const QJsonArray list = machines.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString where = QStringLiteral("machines[%1]").arg(i);
            if (const auto entry = check.object(list[i], where))
                planMachine(state, *entry, check, where, seen, plan);
        }
    }
    if (document.contains(QStringLiteral("service")))
        if (const auto service =
                check.object(document.value(QStringLiteral("service")), QStringLiteral("service")))
            planService(state, *service, check, plan);
    // Any problem from any part gives nothing; warnings and changes are then dropped.
    if (!errors->isEmpty())
        return std::nullopt;
    return plan;
}

} // namespace HostDocument
