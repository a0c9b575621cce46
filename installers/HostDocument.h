// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "autostart/AutostartConfig.h"
#include "vbox/VMTables.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// The host's whole autostart state as one JSON document (bramblet-cli export),
// and the plan that brings the host to a document, or a part of one
// (bramblet-cli apply). The document's shape is told in the README under
// "Export and apply"; `format` is raised on any change that is not an addition.
namespace HostDocument {

constexpr int kFormat = 1;

// One listed machine as read for the document.
struct Machine {
    QString owner;
    QString name;
    QString uuid;
    bool nameShared = false;
    // Nothing when VirtualBox cannot read its settings file (inaccessible).
    std::optional<vm_attrib> record;
};

// A listed machine whose name VirtualBox's list cannot bind to one UUID: left
// out of the document, as `install` leaves it out, and named.
struct Unbound {
    QString owner;
    QString name;
};

// Everything the document says, read afresh.
struct HostState {
    AutostartConfig policy;
    QStringList users; // the users the window's pop-up offers
    QList<Machine> machines;
    QList<Unbound> unbound;
    bool installed = false; // every piece marking the service installed is there
    bool anyPiecePresent = false;
    std::optional<bool> enabled; // nothing where the service manager cannot tell
    bool current = false;        // what is installed says what an install now would write
    bool startVMs = false;       // the stored "start machines now" setting (not exported)
    // Users whose VirtualBox could not be read, gone past as the document
    // asked (service.skip_unreadable): their machines are not known.
    QStringList skipped;
    QStringList skippedFailures; // VirtualBox's messages about them
};

// Why the state could not be read: the users could not be listed (their
// message in `details`), or VirtualBox could not be read for `unreadUsers`.
struct ReadFailure {
    bool usersFailed = false;
    QStringList details;
    QStringList unreadUsers;
};

// Reads the state. Nothing, with `error` set, when the users or any user's
// machines could not be read: a document never passes a failure off as
// "no machines". A machine whose name cannot be bound to a UUID is no such
// failure: it goes to `unbound`, and every other machine is read.
// `machinesOf`, when given, limits the machines read to those users' (a part
// of a document that names no others needs no more); the service's currency
// then goes unjudged (false).
std::optional<HostState> readState(QString* error,
                                   const std::optional<QStringList>& machinesOf = std::nullopt);
// The same, going past the users in `skip` whose VirtualBox cannot be read.
std::optional<HostState> readState(ReadFailure* failure,
                                   const std::optional<QStringList>& machinesOf,
                                   const QStringList& skip);

// The users a document's service.skip_unreadable names (checked by plan).
QStringList skipUnreadable(const QJsonObject& document);

// The users whose machines a document needs read: every user when it names
// the service, else the owners its machine entries name.
std::optional<QStringList> machinesNeeded(const QJsonObject& document);

QJsonObject exportDocument(const HostState& state);

// Why a machine is left out of the document, for a warning.
QString unboundText(const Unbound& machine);

// One difference between the host and the document.
struct Change {
    enum Kind { PolicyDefault, PolicyUser, Machine, Service } kind = PolicyDefault;
    QString user;
    QString name; // the machine's
    QString uuid;
    QJsonValue before;
    QJsonValue after;
    // Service: what is to be done, "install", "reinstall" or "uninstall".
    QString action;
    // The values to write: policy default and user entry.
    bool defaultPolicy = false;
    user_attrib entry;
    // Machine.
    bool autostart = false;
    qint64 delay = 0;
    QString stopType;

    QString kindName() const;
    QJsonObject json() const;
};

struct Plan {
    QList<Change> changes;
    QStringList warnings;
    // What an install done by this plan is told to do.
    bool startVMs = false;
    QStringList skipUnreadable;
    // With a service change: the install plan as the document's changes
    // would leave the host (what `install` would decide then).
    std::optional<QJsonObject> install;
};

// The settings of one machine, and one user's policy entry, as the document gives them.
QJsonObject machineJson(bool autostart, qint64 delay, const QString& stopType);
QJsonObject userJson(const user_attrib& entry);

// Checks the whole document against the state, then lists only what differs.
// Nothing, with every problem in `errors`, when anything is wrong: an unknown
// user or machine, a shared name, a running machine to change, a value out of
// range or of the wrong type.
std::optional<Plan> plan(const HostState& state, const QJsonObject& document, QStringList* errors);

} // namespace HostDocument
