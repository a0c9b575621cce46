#include "vbox/VMTables.h"

#include "support/Log.h"
#include "support/Shell.h"
#include "support/Text.h"
#include "support/Volumes.h"
#include "vbox/ParallelReader.h"
#include "vbox/VBoxManage.h"

#include <QRegularExpression>

namespace {

const QString newline = QStringLiteral("\n");
// How many lines one machine name may span before its line is taken as noise.
constexpr int maxNameLines = 8;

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
    const ToolOutcome run = VBoxManage(user).runForOutcome(QStringLiteral("list -s vms"));
    if (!run.succeeded()) {
        listing.error = QStringLiteral("VirtualBox could not list the machines of user %1: %2")
                            .arg(quoted(user), run.failure());
        return listing;
    }
    const auto lines = Text::split(run.output, newline, true);
    if (!lines)
        return listing;
    // "name" {uuid}: VirtualBox prints the name raw, so it may hold double
    // quotes or even line breaks. The UUID is the braced hex at the end of the
    // line and the name all between the outer quotes, so such a machine is
    // listed whole and never mistaken for another one.
    static const QRegularExpression machineLine(QStringLiteral("^\"(.*)\" \\{([0-9A-Fa-f-]+)\\}$"),
                                                QRegularExpression::DotMatchesEverythingOption);
    const auto add = [&listing](const QRegularExpressionMatch& match) {
        listing.uuids.insert(match.captured(1), match.captured(2));
        listing.names.append(match.captured(1));
    };
    QString pending; // the first lines of a name that holds line breaks
    int pendingLines = 0;
    for (const QString& line : *lines) {
        auto match = machineLine.match(line);
        if (!match.hasMatch() && !pending.isEmpty())
            match = machineLine.match(pending + newline + line);
        if (match.hasMatch()) {
            add(match);
            pending.clear();
        } else if (line.startsWith(QLatin1Char('"'))) {
            pending = line;
            pendingLines = 1;
        } else if (!pending.isEmpty() && ++pendingLines <= maxNameLines) {
            pending += newline + line;
        } else {
            pending.clear(); // a warning or other text that is no machine
        }
    }
    return listing;
}

QStringList VMTables::loadVMList(const QString& user, QString* error) {
    Listing listing = listVMs(user);
    setError(error, listing.error);
    if (!listing.error.isEmpty())
        return {};
    vm_uuids = std::move(listing.uuids);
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
    VMInfoRead read;
    const ToolOutcome run = VBoxManage(user).runForOutcome(
        QStringLiteral("showvminfo --machinereadable ") + shellQuoted(uuid));
    const QString failure = run.succeeded() ? QString() : run.failure();
    const auto lines = failure.isEmpty() ? Text::split(run.output, newline, true) : std::nullopt;
    if (!lines) {
        read.error = QStringLiteral("VirtualBox could not read machine %1 of user %2: %3")
                         .arg(quoted(name), quoted(user),
                              failure.isEmpty() ? QStringLiteral("it reported nothing") : failure);
        return read;
    }
    read.read = true;

    vm_attrib& record = read.record;
    bool autostartSeen = false;
    bool delaySeen = false;
    bool cfgSeen = false;
    bool stateSeen = false;
    const QString quote = QStringLiteral("\"");
    bool insideValue = false;
    for (const QString& line : *lines) {
        // The lines of a multi-line value belong to it, so text inside a
        // machine's name or description can never pose as one of its keys.
        if (insideValue) {
            insideValue = closingQuote(line, 0) < 0;
            continue;
        }
        insideValue = opensMultiLineValue(line);
        const auto pieces = Text::split(line, QStringLiteral("="), true);
        if (!pieces || pieces->size() < 2)
            continue;
        const QString& key = pieces->at(0);
        const QString& value = pieces->at(1);
        if (key == QLatin1String("autostart-enabled")) {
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
        if (autostartSeen && delaySeen && cfgSeen && stateSeen) {
            read.complete = true;
            return read;
        }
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

bool VMTables::writeVMAutostart(const QString& user, const QString& name, bool autostart,
                                qint64 delay, QString* error) {
    setError(error, QString());
    const auto uuid = vm_uuids.constFind(name);
    if (uuid == vm_uuids.cend()) {
        setError(error, QStringLiteral("user %1 has no machine named %2 listed")
                            .arg(quoted(user), quoted(name)));
        return false;
    }
    const VBoxManage tool(user);
    const QString target = QStringLiteral("modifyvm ") + shellQuoted(*uuid) + QLatin1Char(' ');
    const QString settings[] = {
        QStringLiteral("--autostart-enabled ") +
            (autostart ? QStringLiteral("on") : QStringLiteral("off")),
        QStringLiteral("--autostop-type ") +
            (autostart ? QStringLiteral("acpishutdown") : QStringLiteral("disabled")),
        QStringLiteral("--defaultfrontend ") +
            (autostart ? QStringLiteral("headless") : QStringLiteral("default")),
        QStringLiteral("--autostart-delay ") + QString::number(delay),
    };
    // Every run is made and logged, even after one fails: the next forced read
    // shows what VirtualBox really holds.
    QStringList failures;
    for (const QString& setting : settings) {
        const ToolOutcome run = tool.runForOutcome(target + setting);
        // One entry per run: the output, and for a failed run why it failed.
        QString entry = run.output;
        if (!run.succeeded())
            entry += (entry.isEmpty() ? QString() : QStringLiteral("\n")) + run.failure();
        log(entry, Logger::TMP_LOG);
        if (!run.succeeded()) {
            failures << QStringLiteral("VirtualBox did not take %1 for machine %2 of user %3: %4")
                            .arg(setting, quoted(name), quoted(user), run.failure());
        }
    }
    setError(error, failures.join(QLatin1Char('\n')));
    return failures.isEmpty();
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
            continue;
        }
        QStringList names = listings[i].names;
        sortNames(names, SortOrder::CaseInsensitive);
        for (const QString& name : std::as_const(names))
            machines.append({users[i], name, listings[i].uuids.value(name)});
    }
    // Fresh reads: the machines' owners may have changed them since the window
    // last read them, and the install must follow what VirtualBox holds now.
    const QList<VMInfoRead> reads = reader.readAll(machines);
    gathered.cancelled = reader.isCancelled();
    for (qsizetype i = 0; i < machines.size(); ++i) {
        const VMInfoRead& read = reads[i];
        if (readsMade)
            readsMade->append({machines[i], read});
        if (!read.error.isEmpty())
            gathered.failures << read.error;
        if (!read.read || !read.record.autostart)
            continue;
        const auto volume = volumeForFile(settingsFilePath(read.record.cfg));
        if (!volume) {
            gathered.withoutVolume.append({machines[i].user, machines[i].name});
            continue;
        }
        gathered.volumes.insert(*volume);
        gathered.names.append(machines[i].name);
        gathered.owners.append(machines[i].user);
    }
    return gathered;
}
