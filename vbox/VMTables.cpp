// SPDX-License-Identifier: GPL-3.0-or-later

#include "vbox/VMTables.h"

#include "support/Log.h"
#include "support/Shell.h"
#include "support/Text.h"
#include "support/Volumes.h"
#include "vbox/ParallelReader.h"
#include "vbox/StopType.h"
#include "vbox/VBoxManage.h"

#include <QRegularExpression>

namespace {

const QString newline = QStringLiteral("\n");

// A decimal integer exactly as written: an optional sign, then ASCII digits
// only, within the signed 64-bit range. No blanks, no other bases.
std::optional<qint64> parseDecimal(const QString& text) {
    qsizetype start = 0;
    if (!text.isEmpty() && (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-')))
        start = 1;
    if (start == text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i)
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// Where an unescaped double quote closes a quoted value that starts at `from`
// (VirtualBox escapes only a double quote and a backslash inside text values), or -1.
qsizetype closingQuote(const QString& text, qsizetype from) {
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\'))
            ++i;
        else if (text.at(i) == QLatin1Char('"'))
            return i;
    }
    return -1;
}

// True when the line's value opens a quoted text that the line does not close:
// VirtualBox does not escape line breaks, so a machine name or description can
// run on over the following lines.
bool opensMultiLineValue(const QString& line) {
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0 || equals + 1 >= line.size() || line.at(equals + 1) != QLatin1Char('"'))
        return false;
    return closingQuote(line, equals + 2) < 0;
}

QString quoted(const QString& text) {
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// The UUID a line of the listing ends an entry with: `"... {uuid}`. Most lines
// of a long name cannot end one and skip the pattern.
QString entryEndUuid(QStringView line, const QRegularExpression& entryEnd) {
    if (!line.endsWith(u'}'))
        return {};
    return entryEnd.match(line.toString()).captured(1);
}

// True when an entry of several lines could also be read as more than one: a
// line inside it ends like a whole entry, or the next one starts like one.
bool canBeSplit(QStringView entry, const QRegularExpression& entryEnd) {
    bool first = true;
    bool previousEndsAnEntry = false;
    for (const QStringView line : entry.tokenize(u'\n')) {
        if (!first && (previousEndsAnEntry || line.startsWith(u'"')))
            return true;
        previousEndsAnEntry = !entryEndUuid(line, entryEnd).isEmpty();
        first = false;
    }
    return false;
}

} // namespace

QString settingsFilePath(const QString& cfg) {
    QString value = cfg;
    if (value.startsWith(QLatin1Char('"')))
        value.remove(0, 1);
    const qsizetype end = closingQuote(value, 0);
    if (end >= 0)
        value.truncate(end);
    QString path;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size())
            ++i;
        path.append(value.at(i));
    }
    return path;
}

VMTables::Listing VMTables::listVMs(const QString& user) {
    Listing listing;
    const ToolOutcome run = VBoxManage(user).read(
        {QStringLiteral("list"), QStringLiteral("-s"), QStringLiteral("vms")});
    if (!run.succeeded()) {
        listing.error = QStringLiteral("VirtualBox could not list the machines of user %1: %2")
                            .arg(quoted(user), run.failure());
        return listing;
    }
    QStringView output = run.output;
    if (output.endsWith(u'\n'))
        output.chop(1); // the line feed that ends the output
    // "name" {uuid}: VirtualBox prints the name raw, so it may hold double
    // quotes, line breaks and even text that looks like a whole line of its
    // own. An entry starts with a line that opens with a quote and ends with
    // the first line that closes with a braced UUID; a line that does not open
    // with a quote continues the entry before it, whatever it holds.
    static const QRegularExpression entryEnd(QStringLiteral("\" \\{([0-9A-Fa-f-]+)\\}\\z"));
    struct Entry {
        QString text;
        QString uuid;
    };
    QList<Entry> entries;
    bool open = false; // the last entry still waits for its UUID
    for (const QStringView line : output.tokenize(u'\n')) {
        const bool startsEntry = line.startsWith(u'"');
        if (!open && startsEntry)
            entries.append(Entry{line.toString(), {}});
        else if (!entries.isEmpty() && (open || !line.isEmpty()))
            entries.last().text.append(u'\n').append(line);
        else
            continue; // a blank line between entries, or text before any machine
        // Only the line just added can end the entry (the pattern holds no
        // line break): matching the whole entry again would make a name of
        // many lines cost the square of its size.
        entries.last().uuid = entryEndUuid(line, entryEnd);
        open = entries.last().uuid.isEmpty();
    }

    // A UUID claimed by two entries means one of them is a name posing as a
    // line of its own: neither can be trusted to name that machine.
    QMap<QString, int> claims;
    for (const Entry& entry : entries)
        if (!entry.uuid.isEmpty())
            ++claims[entry.uuid.toLower()];
    for (const Entry& entry : entries) {
        QString name = entry.text.mid(1);
        if (entry.uuid.isEmpty()) {
            // Cut short: shown, but bound to no machine.
            if (name.endsWith(QLatin1Char('"')))
                name.chop(1);
            listing.names.append(name);
            listing.unreadable.insert(name);
            continue;
        }
        name.chop(entry.uuid.size() + QStringLiteral("\" {}").size());
        listing.names.append(name);
        if (claims.value(entry.uuid.toLower()) > 1 || canBeSplit(entry.text, entryEnd))
            listing.unreadable.insert(name);
        else
            listing.uuids.insert(name, entry.uuid);
    }
    // A name both bound and unreadable is not bound either.
    for (const QString& name : std::as_const(listing.unreadable))
        listing.uuids.remove(name);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString& name = listing.names.at(i);
        listing.entryUuids[name].append(listing.unreadable.contains(name) ? QString()
                                                                          : entries.at(i).uuid);
    }
    return listing;
}

QList<VMTables::Listing::Machine> VMTables::Listing::sortedMachines() const {
    // The sort is stable: entries of one name stay in list order, and so
    // match their UUIDs one by one.
    QStringList sorted = names;
    sortNames(sorted, SortOrder::CaseInsensitive);
    QMap<QString, qsizetype> seen;
    QList<Machine> machines;
    machines.reserve(sorted.size());
    for (const QString& name : std::as_const(sorted))
        machines.append({name, entryUuids.value(name).value(seen[name]++)});
    return machines;
}

QStringList VMTables::loadVMList(const QString& user, QString* error) {
    Listing listing = listVMs(user);
    setError(error, listing.error);
    if (!listing.error.isEmpty())
        return {};
    return applyListing(std::move(listing));
}

QStringList VMTables::applyListing(Listing listing) {
    // The listing's name -> UUID keeps the later of two machines of one name;
    // here such a name stands for neither, as one that could not be split.
    m_shared_names.clear();
    for (auto it = listing.entryUuids.cbegin(); it != listing.entryUuids.cend(); ++it) {
        if (it->size() < 2)
            continue;
        listing.uuids.remove(it.key());
        listing.unreadable.insert(it.key());
        if (!it->contains(QString()))
            m_shared_names.insert(it.key(), *it);
    }
    vm_uuids = std::move(listing.uuids);
    m_unreadable_names = std::move(listing.unreadable);
    sortNames(listing.names, SortOrder::CaseInsensitive);
    return listing.names;
}

std::optional<vm_attrib> VMTables::readVMInfo(const QString& user, const QString& name, bool forced,
                                              QString* error) {
    return readVMInfo(user, name, forced, vm_uuids, error);
}

std::optional<vm_attrib> VMTables::readVMInfo(const QString& user, const QString& name, bool forced,
                                              const QMap<QString, QString>& uuids, QString* error) {
    setError(error, QString());
    if (!forced) {
        const auto cached = m_user_vms.constFind(user);
        if (cached != m_user_vms.cend() && cached->contains(name))
            return cached->value(name);
    }
    const auto uuid = uuids.constFind(name);
    if (uuid == uuids.cend()) {
        setError(error, QStringLiteral("user %1 has no machine named %2 listed")
                            .arg(quoted(user), quoted(name)));
        return std::nullopt;
    }

    const VMInfoRead read = fetchVMInfo(user, name, *uuid);
    storeVMInfo(user, name, read);
    if (!read.read) {
        setError(error, read.error);
        return std::nullopt;
    }
    return read.record;
}

VMInfoRead VMTables::fetchVMInfo(const QString& user, const QString& name, const QString& uuid) {
    return vmInfoFrom(user, name,
                      VBoxManage(user).read({QStringLiteral("showvminfo"),
                                             QStringLiteral("--machinereadable"), uuid}));
}

VMInfoRead VMTables::vmInfoFrom(const QString& user, const QString& name, const ToolOutcome& run) {
    VMInfoRead read;
    const QString failure = run.succeeded() ? QString() : run.failure();
    const auto lines = failure.isEmpty() ? Text::split(run.output, newline, false) : std::nullopt;
    if (!lines) {
        read.error = QStringLiteral("VirtualBox could not read machine %1 of user %2: %3")
                         .arg(quoted(name), quoted(user),
                              failure.isEmpty() ? QStringLiteral("it reported nothing") : failure);
        return read;
    }
    read.read = true;

    vm_attrib& record = read.record;
    bool nameConfirmed = false;
    bool autostartSeen = false;
    bool delaySeen = false;
    bool cfgSeen = false;
    bool stateSeen = false;
    const QString quote = QStringLiteral("\"");
    for (qsizetype i = 0; i < lines->size(); ++i) {
        // A quoted value runs on over the following lines until its closing
        // quote (VirtualBox does not escape line breaks), so text inside a
        // machine's name or description can never pose as one of its keys.
        QString line = lines->at(i);
        if (opensMultiLineValue(line)) {
            while (i + 1 < lines->size()) {
                line += newline + lines->at(++i);
                if (closingQuote(lines->at(i), 0) >= 0)
                    break;
            }
        }
        // Keys never hold '='; the value is everything after the first one.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals);
        const QString value = line.mid(equals + 1);
        if (key == QLatin1String("autostop-type")) {
            // Printed after the four keys, when at all: looked for to the end.
            record.stopType = StopType::parse(Text::trimchars(value, quote)).value_or(QString());
            continue;
        }
        if (key == QLatin1String("defaultfrontend")) {
            record.frontend = settingsFilePath(value);
            continue;
        }
        if (read.complete) // the four keys are never taken twice
            continue;
        if (key == QLatin1String("name")) {
            // The UUID must still be the machine of this name: a listing line
            // forged inside another machine's name never gets its UUID read
            // or written under the forged name.
            if (settingsFilePath(value) != name) {
                read.read = false;
                read.error = QStringLiteral("VirtualBox names the UUID of machine ") +
                             quoted(name) + QStringLiteral(" of user ") + quoted(user) +
                             QStringLiteral(" differently; it is not read");
                return read;
            }
            nameConfirmed = true;
        } else if (key == QLatin1String("autostart-enabled")) {
            record.autostart = Text::trimchars(value, quote) != QLatin1String("off");
            autostartSeen = true;
        } else if (key == QLatin1String("autostart-delay")) {
            if (const auto delay = parseDecimal(value)) {
                record.delay = *delay;
                delaySeen = true;
            }
        } else if (key == QLatin1String("CfgFile")) {
            record.cfg = value;
            cfgSeen = true;
        } else if (key == QLatin1String("VMState")) {
            record.state = Text::trimchars(value, quote);
            stateSeen = true;
        }
        read.complete = nameConfirmed && autostartSeen && delaySeen && cfgSeen && stateSeen;
    }
    if (!nameConfirmed) {
        read.read = false;
        read.error = QStringLiteral("VirtualBox does not name the UUID of machine ") +
                     quoted(name) + QStringLiteral(" of user ") + quoted(user) +
                     QStringLiteral("; it is not read");
        return read;
    }
    return read;
}

void VMTables::storeVMInfo(const QString& user, const QString& name, const VMInfoRead& read) {
    if (!read.read)
        return;
    // Incomplete: the user's entry exists from now on, but an earlier complete
    // record of this machine is kept rather than replaced by a partial one.
    auto& userVMs = m_user_vms[user];
    if (read.complete)
        userVMs.insert(name, read.record);
}

std::optional<vm_attrib> VMTables::storedRecord(const QString& user, const QString& name) const {
    const auto userVMs = m_user_vms.constFind(user);
    if (userVMs == m_user_vms.cend())
        return std::nullopt;
    const auto record = userVMs->constFind(name);
    if (record == userVMs->cend())
        return std::nullopt;
    return *record;
}

AutostartGathering VMTables::gatherAutostart(const QStringList& users) {
    ParallelReader reader;
    QList<QPair<MachineRef, VMInfoRead>> reads;
    const AutostartGathering gathered = gather(users, reader, &reads);
    // What was read stays stored, as any read of the window's does.
    for (const auto& [machine, read] : std::as_const(reads))
        storeVMInfo(machine.user, machine.name, read);
    return gathered;
}

AutostartGathering VMTables::gather(const QStringList& users, ParallelReader& reader,
                                    QList<QPair<MachineRef, VMInfoRead>>* readsMade) {
    AutostartGathering gathered;
    // Listed into maps of their own: vm_uuids keeps the selected user's machines.
    const QList<Listing> listings = reader.listAll(users);
    QList<MachineRef> machines;
    for (qsizetype i = 0; i < listings.size(); ++i) {
        if (!listings[i].error.isEmpty()) {
            gathered.failures << listings[i].error;
            gathered.unreadUsers << users[i];
            continue;
        }
        // Each machine with its own UUID: two of one name are both gathered.
        for (const auto& [name, uuid] : listings[i].sortedMachines()) {
            if (listings[i].unreadable.contains(name)) {
                // Left out and named: one user's crafted name must not stop
                // the install for every other machine.
                MachineBootFacts facts;
                facts.user = users[i];
                facts.machine = name;
                gathered.unbound.append(facts);
                continue;
            }
            machines.append({users[i], name, uuid});
        }
    }
    // Fresh reads: the machines' owners may have changed them since the window
    // last read them, and the install must follow what VirtualBox holds now.
    const QList<VMInfoRead> reads = reader.readAll(machines);
    gathered.cancelled = reader.isCancelled();
    for (qsizetype i = 0; i < machines.size(); ++i) {
        const VMInfoRead& read = reads[i];
        if (readsMade)
            readsMade->append({machines[i], read});
        if (!read.error.isEmpty()) {
            gathered.failures << read.error;
            if (!gathered.unreadUsers.contains(machines[i].user))
                gathered.unreadUsers << machines[i].user;
        }
        if (!read.read || !read.record.autostart)
            continue;
        const auto volume = volumeForFile(settingsFilePath(read.record.cfg));
        MachineBootFacts facts;
        facts.user = machines[i].user;
        facts.machine = machines[i].name;
        facts.volume = volume;
        facts.stopType = read.record.stopType;
        gathered.setToStart.append(facts);
        if (!volume) {
            gathered.withoutVolume.append(machines[i].name);
            continue;
        }
        gathered.volumes.insert(*volume);
        gathered.names.append(machines[i].name);
        gathered.owners.append(machines[i].user);
    }
    return gathered;
}
