// SPDX-License-Identifier: GPL-3.0-or-later

#include "installers/HostDocument.h"

#include "host/HostProfile.h"
#include "support/AppInfo.h"
#include "support/Defaults.h"
#include "support/SystemPaths.h"
#include "support/Volumes.h"
#include "vbox/ParallelReader.h"
#include "vbox/UserList.h"

#include <QFile>
#include <algorithm>

namespace HostDocument {

namespace {

// Gives JSON null for an unset value rather than leaving the key out, so an exported entry always
// has the key: an unset startup delay is written as "startup_delay": null.
QJsonValue orNull(const std::optional<int>& value) {
    return value ? QJsonValue(*value) : QJsonValue();
}

// The same null for an unset flag, used for `allow` and for the service's `enabled` where the host
// cannot tell.
QJsonValue orNull(const std::optional<bool>& value) {
    return value ? QJsonValue(*value) : QJsonValue();
}

// The two words planPolicy accepts back for policy.default; anything else there is an error.
QString allowDeny(bool allow) {
    return allow ? QStringLiteral("allow") : QStringLiteral("deny");
}

// The mount points an install now would list: those of the machines set to start.
QSet<QString> volumesToStart(const QList<Machine>& machines) {
    // Only machines with a readable record that are set to start count, and a settings file whose
    // volume cannot be found adds nothing. Being a set, two machines on one mount point give one
    // entry.
    QSet<QString> volumes;
    for (const Machine& machine : machines)
        if (machine.record && machine.record->autostart)
            if (const auto volume = volumeForFile(settingsFilePath(machine.record->cfg)))
                volumes.insert(*volume);
    return volumes;
}

// Whether the installed configuration file and volume list are what an
// install of the stored policy would write now.
bool isCurrent(const HostState& state, const TrustedFile::Read& config) {
    // Disabled by the administrator is not out of date: an install would enable it.
    if (!state.installed || !config.ok())
        return false;
    // All three must hold: the installed file's bytes equal the stored policy's rendering now, the
    // installed volume list equals the mount points of the machines set to start, and no stale
    // piece is left. Setting a machine on another volume to start makes this false even when the
    // configuration text is unchanged.
    return config.data == state.policy.renderConfig().toUtf8() &&
           Host::current().installedVolumes() == volumesToStart(state.machines) &&
           Host::current().stalePieces().isEmpty();
}

// Both keys are always written, null where unset; planPolicy reads null as "reset", so an exported
// entry applied back leaves the stored entry as it is.
QJsonObject userEntry(const user_attrib& entry) {
    return {{QStringLiteral("allow"), orNull(entry.allowed)},
            {QStringLiteral("startup_delay"), orNull(entry.startup_delay)}};
}

// An empty stop type (one VirtualBox did not report) is written as null, which planMachine treats
// as not given, so applying an export back does not try to set it.
QJsonObject machineSettings(bool autostart, qint64 delay, const QString& stopType) {
    return {
        {QStringLiteral("autostart"), autostart},
        {QStringLiteral("delay"), delay},
        {QStringLiteral("stop_type"), stopType.isEmpty() ? QJsonValue() : QJsonValue(stopType)}};
}

} // namespace

// Nothing means "no limit, read every user". Owners are kept once each, in the order they first
// appear, and a document with neither service nor machines gives an empty list, so no user's
// machines are read.
std::optional<QStringList> machinesNeeded(const QJsonObject& document) {
    if (document.contains(QStringLiteral("service")))
        return std::nullopt;
    QStringList owners;
    for (const QJsonValue& entry : document.value(QStringLiteral("machines")).toArray())
        if (const QString owner = entry.toObject().value(QStringLiteral("owner")).toString();
            !owners.contains(owner))
            owners << owner;
    return owners;
}

// No users are skipped here, so any unreadable user ends the read; the failure's lines, joined by
// newlines, become `error`, which is written only on failure.
std::optional<HostState> readState(QString* error, const std::optional<QStringList>& machinesOf) {
    ReadFailure failure;
    auto state = readState(&failure, machinesOf, {});
    if (!state)
        *error = failure.details.join(QLatin1Char('\n'));
    return state;
}

// Entries that are not strings are dropped here without a word; planService is where they are
// reported. An absent service or list gives an empty list.
QStringList skipUnreadable(const QJsonObject& document) {
    QStringList users;
    for (const QJsonValue& user : document.value(QStringLiteral("service"))
                                      .toObject()
                                      .value(QStringLiteral("skip_unreadable"))
                                      .toArray())
        if (user.isString())
            users << user.toString();
    return users;
}

// Users are listed, their machine lists are read in parallel, then each bound machine's settings;
// the skip decision follows, then the service's pieces, its enabled state and, on a full read, its
// currency.
std::optional<HostState> readState(ReadFailure* failure,
                                   const std::optional<QStringList>& machinesOf,
                                   const QStringList& skip) {
    HostState state;
    QString usersError;
    // A failure to list users ends the read at once; `usersFailed` tells it apart from a
    // VirtualBox read failure.
    state.users = loadUserNames(&usersError);
    if (!usersError.isEmpty()) {
        failure->usersFailed = true;
        failure->details = {usersError};
        return std::nullopt;
    }
    // `read` keeps the order of state.users, and listings[i] belongs to read[i]; filtering before
    // listing keeps that index pairing.
    QStringList read = state.users;
    if (machinesOf)
        read.removeIf([&](const QString& user) { return !machinesOf->contains(user); });
    ParallelReader reader;
    const QList<VMTables::Listing> listings = reader.listAll(read);
    QList<MachineRef> refs;
    QStringList failures;
    QStringList unread;
    for (qsizetype i = 0; i < listings.size(); ++i) {
        const VMTables::Listing& listing = listings[i];
        // A failed listing leaves that user's machines unknown; the user is recorded and nothing
        // of theirs is added.
        if (!listing.error.isEmpty()) {
            failures << listing.error;
            unread << read[i];
            continue;
        }
        for (const auto& [name, uuid] : listing.sortedMachines()) {
            // A name the list cannot bind to one UUID is never guessed at; as
            // `install`, it is left out and named, and every other machine counts.
            if (uuid.isEmpty()) {
                state.unbound.append({read[i], name});
                continue;
            }
            // refs and state.machines grow together, one entry each per bound machine, so reads[i]
            // below belongs to state.machines[i].
            refs.append({read[i], name, uuid});
            state.machines.append({read[i], name, uuid, listing.nameShared(name), {}});
        }
    }
    const QList<VMInfoRead> reads = reader.readAll(refs);
    for (qsizetype i = 0; i < reads.size(); ++i) {
        // A failed read marks the owner unread, once even when several of their machines fail. A
        // read with an empty settings path is no failure: the machine stays without a record,
        // shown as inaccessible.
        if (!reads[i].read) {
            failures << reads[i].error;
            if (!unread.contains(refs[i].user))
                unread << refs[i].user;
        } else if (!reads[i].record.cfg.isEmpty()) {
            state.machines[i].record = reads[i].record;
        }
    }
    // True for an empty list, so the test below does not rest on this alone.
    const bool allSkipped = std::all_of(unread.cbegin(), unread.cend(),
                                        [&](const QString& u) { return skip.contains(u); });
    // The read fails unless every unread user was asked to be skipped. With alice and bob unread
    // and only alice in `skip`, it fails and both are named in unreadUsers.
    if (!failures.isEmpty() && (!allSkipped || unread.isEmpty())) {
        failure->details = failures;
        failure->unreadUsers = unread;
        return std::nullopt;
    }
    // Gone past: none of their machines is known, not even those read.
    state.skipped = unread;
    state.skippedFailures = failures;
    state.machines.removeIf([&](const Machine& m) { return unread.contains(m.owner); });
    state.unbound.removeIf([&](const Unbound& m) { return unread.contains(m.owner); });
    // `installed` needs every piece, `anyPiecePresent` just one; a partial install counts as
    // present, so planService removes or reinstalls it rather than installing over it.
    state.installed = state.policy.isInstalled();
    for (const QString& path : state.policy.installedPaths())
        state.anyPiecePresent = state.anyPiecePresent || AutostartConfig::entryExists(path);
    const HostProfile& host = Host::current();
    // Left as nothing where the service manager cannot tell; a service that is not installed is
    // reported disabled without asking.
    if (host.hasEnabledState())
        state.enabled = state.installed ? host.serviceEnabled() : std::optional<bool>(false);
    // Judged only on a full read: with `machinesOf`, state.machines lacks other users' machines,
    // so the volume list compared in isCurrent would be incomplete.
    if (!machinesOf) {
        // A FIFO or folder put at the file's place is an error, never a wait.
        const TrustedFile::Read config = state.policy.installedConfigText();
        // A missing file is no error; isCurrent then gives false.
        if (!config.ok() && !config.missing) {
            failure->details = QStringList{config.error};
            return std::nullopt;
        }
        state.current = isCurrent(state, config);
    }
    state.startVMs = Defaults::loadBool(QStringLiteral("start_vms"), false);
    return state;
}

QJsonObject exportDocument(const HostState& state) {
    QJsonObject users;
    // Every user offered, then those with a stored entry no longer offered.
    for (const QString& user : state.users)
        users.insert(user, userEntry(state.policy.m_users.value(user)));
    for (auto it = state.policy.m_users.cbegin(); it != state.policy.m_users.cend(); ++it)
        users.insert(it.key(), userEntry(it.value()));
    QJsonArray unbound;
    for (const Unbound& machine : state.unbound)
        unbound.append(QJsonObject{{QStringLiteral("owner"), machine.owner},
                                   {QStringLiteral("name"), machine.name}});
    QJsonArray machines;
    for (const Machine& machine : state.machines) {
        QJsonObject object{{QStringLiteral("owner"), machine.owner},
                           {QStringLiteral("uuid"), machine.uuid},
                           {QStringLiteral("name"), machine.name},
                           {QStringLiteral("name_shared"), machine.nameShared},
                           {QStringLiteral("accessible"), machine.record.has_value()}};
        // An inaccessible machine gets `accessible: false` and no settings or state keys;
        // planMachine refuses it only when the entry asks for a change.
        if (machine.record) {
            const QJsonObject settings = machineSettings(
                machine.record->autostart, machine.record->delay, machine.record->stopType);
            // The settings are merged into the machine's own object, so an entry is flat and apply
            // reads the same keys back; name_shared, accessible and state are the keys apply
            // ignores.
            for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
                object.insert(it.key(), it.value());
            object.insert(QStringLiteral("state"), machine.record->state);
        }
        machines.append(object);
    }
    // `host` is compared by plan only to warn, and `format` must equal kFormat for plan to accept
    // the document.
    return {
        {QStringLiteral("format"), kFormat},
        {QStringLiteral("bramblet_version"), appVersionName()},
        {QStringLiteral("host"), Host::current().name()},
        {QStringLiteral("policy"),
         QJsonObject{{QStringLiteral("default"), allowDeny(state.policy.m_default_policy)},
                     {QStringLiteral("users"), users}}},
        {QStringLiteral("machines"), machines},
        {QStringLiteral("unbound"), unbound},
        // start_vms is no state: it is what an install does once.
        {QStringLiteral("service"), QJsonObject{{QStringLiteral("installed"), state.installed},
                                                {QStringLiteral("enabled"), orNull(state.enabled)},
                                                {QStringLiteral("current"), state.current}}}};
}

// The same sentence serves as a warning for every unbound machine and as findMachine's error when
// an entry names one.
QString unboundText(const Unbound& machine) {
    return QStringLiteral("machine '%1' of user '%2' is left out: its name cannot be told apart "
                          "from the other lines of VirtualBox's list")
        .arg(machine.name, machine.owner);
}

// The final return is reached only for a value outside the four kinds.
QString Change::kindName() const {
    switch (kind) {
    case PolicyDefault:
        return QStringLiteral("policy_default");
    case PolicyUser:
        return QStringLiteral("policy_user");
    case Machine:
        return QStringLiteral("machine");
    case Service:
        return QStringLiteral("service");
    }
    return {};
}

// `user` is left out where empty (the default policy, the service); `name` and `uuid` appear only
// for a machine, `action` only where one is set.
QJsonObject Change::json() const {
    QJsonObject object{{QStringLiteral("item"), kindName()},
                       {QStringLiteral("before"), before},
                       {QStringLiteral("after"), after}};
    if (!user.isEmpty())
        object.insert(QStringLiteral("user"), user);
    if (kind == Machine) {
        object.insert(QStringLiteral("name"), name);
        object.insert(QStringLiteral("uuid"), uuid);
    }
    if (!action.isEmpty())
        object.insert(QStringLiteral("action"), action);
    return object;
}

// Public so that plan's before and after have the export's shape; planService reads the
// `autostart` key from them.
QJsonObject machineJson(bool autostart, qint64 delay, const QString& stopType) {
    return machineSettings(autostart, delay, stopType);
}

QJsonObject userJson(const user_attrib& entry) {
    return userEntry(entry);
}

} // namespace HostDocument
