// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Guest properties as VirtualBox keeps them (Main's MachineImpl.cpp and the
// guest property service, VBoxGuestPropSvc.cpp): per machine, a name, a value,
// a timestamp in nanoseconds since 1970 and flags. Every change is an event
// that "guestproperty wait" can see; the events of one user's machines are
// appended to a file in the state folder, as VBoxSVC hands them to listeners.

#include <QJsonArray>
#include <QList>
#include <QString>
#include <optional>

struct Machine;

struct GuestProperty {
    QString name;
    QString value;
    qint64 timestamp = 0; // nanoseconds since 1970
    quint32 flags = 0;
};

namespace GuestProps {

// GUEST_PROP_F_XXX
constexpr quint32 Transient = 1u << 1;
constexpr quint32 ReadOnlyGuest = 1u << 2;
constexpr quint32 ReadOnlyHost = 1u << 3;
constexpr quint32 TransReset = 1u << 4;

// The flags of a comma-separated list of flag names (GuestPropValidateFlags:
// any case, blanks around the commas); nothing when a word is not a flag.
std::optional<quint32> parseFlags(const QString& text);
// The flags as VirtualBox writes them: "TRANSIENT, READONLY, TRANSRESET"
// (TRANSRESET always with TRANSIENT; both read-only flags as READONLY).
QString flagsText(quint32 flags);

// GuestPropValidateName/-Value: the IPRT status a name or value fails with.
std::optional<QString> nameError(const QString& name);
std::optional<QString> valueError(const QString& value);

// RTStrSimplePatternMultiMatch: alternatives separated by '|', each with '*'
// for any run of characters and '?' for one; case matters.
bool matches(const QString& patterns, const QString& name);

// The current time in nanoseconds since 1970.
qint64 now();

// Sets (or, with no value, deletes) a property of the machine as the guest
// additions do from inside a running guest. A property the guest may not
// change (RDONLYGUEST) stays. Records the event for the caller to publish.
void setFromGuest(Machine& machine, const QString& name, const std::optional<QString>& value,
                  quint32 flags);

// Drops the TRANSIENT and TRANSRESET properties of a machine that is powered
// off or aborted, as SessionMachine::i_setMachineState does (not when saved).
void dropTransient(Machine& machine);

QJsonArray toJson(const QList<GuestProperty>& properties);
QList<GuestProperty> fromJson(const QJsonArray& array);

// One change, as IGuestPropertyChangedEvent carries it.
struct Event {
    QString machine; // UUID
    QString name;
    QString value;
    QString flags;
    bool deleted = false;
};

// Events recorded in this run, waiting for publish().
void record(const Event& event);
// Appends the recorded events to the user's event file; called with the
// registry saved and still locked, so that a listener that sees an event
// reads the new value.
void publish();

// Reads the events appended since `offset` (a byte offset into the file,
// advanced past what was read); at most `limit` bytes at a time.
QList<Event> readEvents(qint64& offset, qint64 limit = 65536);
// The end of the event file now: where a new listener starts.
qint64 eventsEnd();

} // namespace GuestProps
