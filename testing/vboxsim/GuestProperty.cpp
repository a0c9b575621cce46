// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuestProperty.h"

#include "Machine.h"
#include "MachineStore.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <ctime>

namespace GuestProps {

namespace {

// Both read-only bits together. It sits before its parts in flagNames, so flagsText prints a
// property with both bits as READONLY rather than as the two part names.
constexpr quint32 ReadOnly = ReadOnlyGuest | ReadOnlyHost;

// VirtualBox tries the flag names in this order, READONLY before its parts.
struct FlagName {
    quint32 flag;
    const char* name;
};
// parseFlags takes the first name whose spelling matches at the current position. flagsText prints
// entries in this order and clears each one's bits, which is why READONLY must come before
// RDONLYGUEST and RDONLYHOST.
constexpr FlagName flagNames[] = {{Transient, "TRANSIENT"},
                                  {ReadOnly, "READONLY"},
                                  {ReadOnlyGuest, "RDONLYGUEST"},
                                  {ReadOnlyHost, "RDONLYHOST"},
                                  {TransReset, "TRANSRESET"}};

// A new file once the old one passes this size: a listener finds the file
// shorter than where it stopped and reads the new one from its start.
constexpr qint64 eventFileLimit = 4 * 1024 * 1024;

// One file for all of the user's machines: publish appends to it, readEvents reads it from a byte
// offset, and eventsEnd gives its size.
QString eventFile() {
    return MachineStore::stateFolder() + QStringLiteral("/guestproperty-events.jsonl");
}

// A function-local static, so events recorded anywhere in this process collect until publish
// writes and clears them.
QList<Event>& pending() {
    static QList<Event> events;
    return events;
}

// Matches recursively, one character of the pattern at a time. A '*' tries every split of the rest
// of the name, from empty to all of it. For "a*c" on "abc", skip 0 tries "c" against "bc" and
// fails, then skip 1 tries "c" against "c" and matches.
bool matchesOne(QStringView pattern, QStringView name) {
    if (pattern.isEmpty())
        return name.isEmpty();
    if (pattern.front() == QLatin1Char('*')) {
        for (qsizetype skip = 0; skip <= name.size(); ++skip)
            if (matchesOne(pattern.mid(1), name.mid(skip)))
                return true;
        return false;
    }
    if (name.isEmpty())
        return false;
    if (pattern.front() != QLatin1Char('?') && pattern.front() != name.front())
        return false;
    return matchesOne(pattern.mid(1), name.mid(1));
}

} // namespace

// Empty or all-blank text gives 0, not nothing, and a trailing comma is accepted. Each flag name
// is compared case-insensitively with the same number of characters at the current position. So "
// transient , rdonlyhost" gives 2|8 = 10, while "transientx" fails on the 'x' because no comma
// follows.
std::optional<quint32> parseFlags(const QString& text) {
    quint32 flags = 0;
    qsizetype at = 0;
    const auto skipBlanks = [&] {
        while (at < text.size() && text.at(at) == QLatin1Char(' '))
            ++at;
    };
    skipBlanks();
    while (at < text.size()) {
        const auto known =
            std::find_if(std::begin(flagNames), std::end(flagNames), [&](const FlagName& f) {
                const QLatin1StringView name(f.name);
                return text.mid(at, name.size()).compare(name, Qt::CaseInsensitive) == 0;
            });
        if (known == std::end(flagNames))
            return std::nullopt;
        flags |= known->flag;
        at += qsizetype(qstrlen(known->name));
        skipBlanks();
        if (at < text.size() && text.at(at) == QLatin1Char(',')) {
            ++at;
            skipBlanks();
        } else if (at < text.size()) {
            return std::nullopt;
        }
    }
    return flags;
}

// TRANSRESET pulls in TRANSIENT. An entry is printed only when all its bits are still set, and
// those bits are then cleared. For flags 4|8|16, the 16 adds 2, and the result is "TRANSIENT,
// READONLY, TRANSRESET".
QString flagsText(quint32 flags) {
    if (flags & TransReset)
        flags |= Transient;
    QStringList words;
    for (const FlagName& f : flagNames)
        if ((flags & f.flag) == f.flag) {
            words << QLatin1StringView(f.name);
            flags &= ~f.flag;
        }
    return words.join(QStringLiteral(", "));
}

std::optional<QString> nameError(const QString& name) {
    // The count includes a terminating byte as in C, so a valid name has 1 to 63 UTF-8 bytes; an
    // empty name gives 1 and fails.
    const qsizetype bytes = name.toUtf8().size() + 1;
    if (bytes < 2 || bytes > 64 || name.contains(QLatin1Char('*')) ||
        name.contains(QLatin1Char('?')) || name.contains(QLatin1Char('|')))
        return QStringLiteral("VERR_INVALID_PARAMETER");
    return std::nullopt;
}

std::optional<QString> valueError(const QString& value) {
    // Likewise, a value may have at most 1023 UTF-8 bytes.
    if (value.toUtf8().size() + 1 > 1024)
        return QStringLiteral("VERR_TOO_MUCH_DATA");
    return std::nullopt;
}

bool matches(const QString& patterns, const QString& name) {
    // An empty pattern string splits into one empty alternative, which matches only an empty name.
    const QStringList alternatives = patterns.split(QLatin1Char('|'));
    return std::any_of(alternatives.begin(), alternatives.end(),
                       [&](const QString& pattern) { return matchesOne(pattern, name); });
}

// Kept per process only: within one run, a second call in the same clock tick returns the previous
// value plus 1, so times strictly increase.
qint64 now() {
    // As the property service does it, no two changes of a run share a time.
    static qint64 last = 0;
    timespec time{};
    clock_gettime(CLOCK_REALTIME, &time);
    const qint64 nanoseconds = qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
    last = std::max(nanoseconds, last + 1);
    return last;
}

// A guest change to an existing RDONLYGUEST property is ignored without an event, and deleting an
// absent property records nothing. A new property goes in at its lower_bound by name, which keeps
// the list sorted; a replacement keeps its place because the name is the same.
void setFromGuest(Machine& machine, const QString& name, const std::optional<QString>& value,
                  quint32 flags) {
    auto& list = machine.guestProperties;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const GuestProperty& p) { return p.name == name; });
    if (found != list.end() && (found->flags & ReadOnlyGuest))
        return;
    if (!value) {
        if (found == list.end())
            return;
        list.erase(found);
        record({machine.uuid, name, {}, {}, true});
        return;
    }
    GuestProperty property{name, *value, now(), flags};
    if (found != list.end())
        *found = property;
    else
        list.insert(
            std::lower_bound(list.begin(), list.end(), name,
                             [](const GuestProperty& p, const QString& n) { return p.name < n; }),
            property);
    record({machine.uuid, name, *value, flagsText(flags), false});
}

// Only poweroff and aborted count, so a saved or running machine keeps these properties.
void dropTransient(Machine& machine) {
    if (machine.state != QLatin1String("poweroff") && machine.state != QLatin1String("aborted"))
        return;
    machine.guestProperties.removeIf(
        [](const GuestProperty& p) { return p.flags & (Transient | TransReset); });
}

// Flags are stored as their integer bits, not as flagsText words, and fromJson reads them back the
// same way.
QJsonArray toJson(const QList<GuestProperty>& properties) {
    QJsonArray array;
    for (const GuestProperty& p : properties)
        array.append(QJsonObject{{QStringLiteral("name"), p.name},
                                 {QStringLiteral("value"), p.value},
                                 {QStringLiteral("timestamp"), p.timestamp},
                                 {QStringLiteral("flags"), qint64(p.flags)}});
    return array;
}

// Missing fields become an empty string or 0, and a non-object entry yields a property with all
// fields empty.
QList<GuestProperty> fromJson(const QJsonArray& array) {
    QList<GuestProperty> properties;
    for (const QJsonValue& value : array) {
        const QJsonObject o = value.toObject();
        properties.append({o.value(QStringLiteral("name")).toString(),
                           o.value(QStringLiteral("value")).toString(),
                           o.value(QStringLiteral("timestamp")).toInteger(),
                           quint32(o.value(QStringLiteral("flags")).toInteger())});
    }
    return properties;
}

void record(const Event& event) {
    pending().append(event);
}

void publish() {
    // With nothing recorded, the file is not touched, so it is neither created nor rotated.
    if (pending().isEmpty())
        return;
    QByteArray lines;
    for (const Event& e : pending())
        lines += QJsonDocument(QJsonObject{{QStringLiteral("machine"), e.machine},
                                           {QStringLiteral("name"), e.name},
                                           {QStringLiteral("value"), e.value},
                                           {QStringLiteral("flags"), e.flags},
                                           {QStringLiteral("deleted"), e.deleted}})
                     .toJson(QJsonDocument::Compact) +
                 '\n';
    pending().clear();
    QFile file(eventFile());
    // The size is checked before writing. Once the file passes 4 MiB, this whole batch starts a
    // new file, which listeners detect because the file is now shorter than their offset. A
    // missing file reports size 0 and is simply created.
    const bool full = file.size() > eventFileLimit;
    if (file.open(full ? QIODevice::WriteOnly | QIODevice::Truncate
                       : QIODevice::WriteOnly | QIODevice::Append))
        file.write(lines);
}

QList<Event> readEvents(qint64& offset, qint64 limit) {
    QFile file(eventFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A file shorter than the offset means publish has started a new one, so reading restarts at
    // its beginning.
    if (file.size() < offset)
        offset = 0; // a new file
    if (!file.seek(offset))
        return {};
    const QByteArray bytes = file.read(limit);
    // Only whole lines are consumed: the offset moves to just past the last newline read. A partly
    // written last line is read again on the next call, and a read holding no newline leaves the
    // offset where it was.
    const qsizetype complete = bytes.lastIndexOf('\n') + 1;
    offset += complete;
    QList<Event> events;
    for (const QByteArray& line : bytes.left(complete).split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // Lines that do not parse to a non-empty object are skipped, including the empty piece
        // after the final newline.
        if (o.isEmpty())
            continue;
        events.append({o.value(QStringLiteral("machine")).toString(),
                       o.value(QStringLiteral("name")).toString(),
                       o.value(QStringLiteral("value")).toString(),
                       o.value(QStringLiteral("flags")).toString(),
                       o.value(QStringLiteral("deleted")).toBool()});
    }
    return events;
}

qint64 eventsEnd() {
    // A missing file gives size 0, so a listener then reads from the start of whichever file
    // publish creates.
    return QFileInfo(eventFile()).size();
}

} // namespace GuestProps
