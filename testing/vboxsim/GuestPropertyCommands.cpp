// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuestPropertyCommands.h"

#include "CommandArgs.h"
#include "GuestProperty.h"
#include "MachineStore.h"
#include "Output.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <functional>
#include <optional>

namespace {

using namespace SimCommand;

// The file name and the line numbers passed with each error are cited in printed COM errors, so
// messages have VirtualBox's form.
const QString sourceFile = QStringLiteral("VBoxManageGuestProp.cpp");
const QString invalidArgument = QStringLiteral("E_INVALIDARG (0x80070057)");

// An error of the machine's methods, as CHECK_ERROR prints it.
void machineError(const QString& message, const QString& code, const QString& context, int line) {
    printComError(message, {code, QStringLiteral("SessionMachine"), QStringLiteral("IMachine"),
                            context, sourceFile, line});
}

// FindMachine, then LockMachine(LockType_Shared): the machine, or nothing with
// VirtualBox's error printed.
Machine* findMachine(MachineStore& store, const QString& target, const QString& findContext,
                     int findLine, int lockLine) {
    Machine* machine = store.find(target);
    if (!machine) {
        printMachineNotFound(target, findContext, sourceFile, findLine);
        return nullptr;
    }
    // A machine that is found but not accessible cannot be locked, so the error is printed with
    // the lock call and lockLine instead of the find call.
    if (!machine->accessible) {
        printComError(QStringLiteral("The object functionality is limited"),
                      {QStringLiteral("E_ACCESSDENIED (0x80070005)"), QStringLiteral("MachineWrap"),
                       QStringLiteral("IMachine"),
                       QStringLiteral("LockMachine(a->session, LockType_Shared)"), sourceFile,
                       lockLine});
        return nullptr;
    }
    return machine;
}

// Returns a pointer into the machine's list, valid only until that list changes.
const GuestProperty* findProperty(const Machine& machine, const QString& name) {
    const auto& list = machine.guestProperties;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const GuestProperty& p) { return p.name == name; });
    return found == list.end() ? nullptr : &*found;
}

// ---- get --------------------------------------------------------------------

int getCommand(const QStringList& args) {
    // Takes exactly a machine and a property name, with an optional third argument of --verbose or
    // -verbose; any other count is a syntax error.
    bool verbose = false;
    if (args.size() == 3 &&
        (args[2] == QLatin1String("--verbose") || args[2] == QLatin1String("-verbose")))
        verbose = true;
    else if (args.size() != 2)
        return syntaxError(QStringLiteral("Incorrect parameters"));
    MachineStore store;
    if (!store.load())
        return Failure;
    const Machine* machine = findMachine(
        store, args[0], QStringLiteral("FindMachine(Bstr(a->argv[0]).raw(), machine.asOutParam())"),
        77, 82);
    if (!machine)
        return Failure;
    const GuestProperty* property = findProperty(*machine, args[1]);
    // An empty value is reported the same way as a missing property, since set treats an empty
    // value as a delete.
    if (!property || property->value.isEmpty()) {
        printOut(QStringLiteral("No value set!\n"));
        return Success;
    }
    QString out = QStringLiteral("Value: %1\n").arg(property->value);
    // Verbose output prints the timestamp as raw nanoseconds since 1970, not as a date.
    if (verbose)
        out += QStringLiteral("Timestamp: %1\nFlags: %2\n")
                   .arg(property->timestamp)
                   .arg(GuestProps::flagsText(property->flags));
    printOut(out);
    return Success;
}

// ---- set, delete ------------------------------------------------------------

struct Change {
    // Each field is a part of one set or delete request. context and line are the failing call's
    // text and line, cited in every error this change prints.
    QString name;
    std::optional<QString> value; // nothing: delete
    std::optional<QString> flags; // given with --flags
    QString context;
    int line;
};

// Machine::setGuestProperty / deleteGuestProperty: a running machine's
// properties are the VM's (its property service), a stopped machine's are
// its settings, which refuse transient ones.
int applyChange(Machine& machine, const Change& change) {
    // Every refusal prints its error and returns Failure before the list is touched, so
    // changeCommand then saves nothing.
    const auto fail = [&](const QString& message, const QString& code) {
        machineError(message, code, change.context, change.line);
        return Failure;
    };
    // Names and values are checked only when setting, so deleting a badly formed name just finds
    // nothing.
    if (change.value) {
        if (const auto error = GuestProps::nameError(change.name))
            return fail(*error, invalidArgument);
        if (const auto error = GuestProps::valueError(*change.value))
            return fail(*error, invalidArgument);
    }
    // A machine locked by a session counts as running. Its refusals come from the property service
    // with an IPRT status; a stopped machine's refusals come from IMachine.
    const bool running = machine.isLocked();
    // The VM's property service refuses with an IPRT status, which its
    // Console passes on.
    const auto serviceFailed = [&](const char* status) {
        printComError(QStringLiteral("The VBoxGuestPropSvc service call failed with the error %1")
                          .arg(QLatin1StringView(status)),
                      {QStringLiteral("VBOX_E_IPRT_ERROR (0x80bb0005)"),
                       QStringLiteral("ConsoleWrap"), QStringLiteral("IConsole"), change.context,
                       sourceFile, change.line});
        return Failure;
    };
    // Without --flags the text is empty and parses to 0, so a plain set clears any flags the
    // property had.
    const QString flagsGiven = change.flags.value_or(QString());
    const auto flags = GuestProps::parseFlags(flagsGiven);
    if (!flags && running)
        return serviceFailed("VERR_PARSE_ERROR");
    if (!flags)
        return fail(QStringLiteral("Invalid guest property flag values: '%1'").arg(flagsGiven),
                    invalidArgument);
    if (!running && (*flags & (GuestProps::Transient | GuestProps::TransReset)))
        return fail(QStringLiteral("Properties with TRANSIENT or TRANSRESET flag cannot be set or "
                                   "modified if VM is not running"),
                    invalidArgument);
    auto& list = machine.guestProperties;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const GuestProperty& p) { return p.name == change.name; });
    // RDONLYHOST blocks both set and delete from the host, whether the machine is running or not;
    // only the error differs.
    if (found != list.end() && (found->flags & GuestProps::ReadOnlyHost) && running)
        return serviceFailed("VERR_PERMISSION_DENIED");
    if (found != list.end() && (found->flags & GuestProps::ReadOnlyHost))
        return fail(
            QStringLiteral("The property '%1' cannot be changed by the host").arg(change.name),
            QStringLiteral("E_ACCESSDENIED (0x80070005)"));
    // The property service tells of a change it made, with the flags as it
    // writes them; VBoxSVC of every change asked of it, with the words given.
    const QString eventFlags = running ? GuestProps::flagsText(*flags) : flagsGiven;
    if (!change.value) {
        const bool existed = found != list.end();
        if (existed)
            list.erase(found);
        // Deleting an absent property of a running machine records no event, because the service
        // changed nothing. A stopped machine records the delete anyway.
        if (existed || !running)
            GuestProps::record({machine.uuid, change.name, {}, {}, true});
        return Success;
    }
    // Every set takes a fresh timestamp from now(), even when the value does not change.
    const GuestProperty property{change.name, *change.value, GuestProps::now(), *flags};
    if (found != list.end())
        *found = property;
    else
        list.insert(
            std::lower_bound(list.begin(), list.end(), change.name,
                             [](const GuestProperty& p, const QString& n) { return p.name < n; }),
            property);
    GuestProps::record({machine.uuid, change.name, *change.value, eventFlags, false});
    return Success;
}

// The store is loaded for change and saved only after applyChange succeeds, so a refused change
// leaves the saved registry as it was.
int changeCommand(const QString& target, const Change& change, int findLine, int lockLine) {
    MachineStore store;
    if (!store.loadForChange())
        return Failure;
    Machine* machine = findMachine(
        store, target, QStringLiteral("FindMachine(Bstr(a->argv[0]).raw(), machine.asOutParam())"),
        findLine, lockLine);
    if (!machine)
        return Failure;
    if (applyChange(*machine, change) != Success)
        return Failure;
    return store.save() ? Success : Failure;
}

int setCommand(const QStringList& args) {
    // Accepts two arguments (machine and name, a delete), three (plus a value), or five (value,
    // then --flags or -flags and the flags). Four arguments, or a wrong option word, is a syntax
    // error.
    bool usageOk = true;
    std::optional<QString> value;
    std::optional<QString> flags;
    if (args.size() == 3) {
        value = args[2];
    } else if (args.size() == 5) {
        value = args[2];
        usageOk = args[3] == QLatin1String("--flags") || args[3] == QLatin1String("-flags");
        flags = args[4];
    } else if (args.size() != 2) {
        usageOk = false;
    }
    if (!usageOk)
        return syntaxError(QStringLiteral("Incorrect parameters"));
    // With no value the property goes, as the manual says of "set"; an empty
    // one is the same to VirtualBox (its Bstr of "" is null).
    if (value && value->isEmpty())
        value.reset();
    // The cited call and line differ with --flags, matching the two IMachine methods that
    // VBoxManage calls.
    const Change change =
        flags ? Change{args[1], value, flags,
                       QStringLiteral("SetGuestProperty(Bstr(pszName).raw(), Bstr(pszValue).raw(), "
                                      "Bstr(pszFlags).raw())"),
                       154}
              : Change{args[1], value, std::nullopt,
                       QStringLiteral(
                           "SetGuestPropertyValue(Bstr(pszName).raw(), Bstr(pszValue).raw())"),
                       151};
    return changeCommand(args[0], change, 140, 145);
}

int deleteCommand(const QStringList& args) {
    // Delete and unset take exactly a machine and a name; their cited lines differ from set's.
    if (args.size() != 2)
        return syntaxError(QStringLiteral("Incorrect parameters"));
    return changeCommand(args[0],
                         {args[1], std::nullopt, std::nullopt,
                          QStringLiteral("DeleteGuestProperty(Bstr(pszName).raw())"), 196},
                         186, 191);
}

// ---- enumerate --------------------------------------------------------------

// RTTimeFormatDurationEx with three digits of the second: "PT1M5.250S".
QString durationText(qint64 nanoseconds) {
    // For 65,250,000,000 ns there are no weeks or days, and under an hour, so H is skipped. That
    // leaves "1M" and 5.25 s, giving "PT1M5.250S". Once weeks or days appear, H and M follow even
    // at zero: one day and 3 s gives "P1DT0H0M3.000S". Below a millisecond is cut off.
    if (nanoseconds == 0)
        return QStringLiteral("PT0S");
    QString text;
    if (nanoseconds < 0) {
        text += QLatin1Char('-');
        nanoseconds = -nanoseconds;
    }
    constexpr qint64 second = 1000000000, minute = 60 * second, hour = 60 * minute, day = 24 * hour,
                     week = 7 * day;
    text += QLatin1Char('P');
    bool more = false;
    if (nanoseconds >= week) {
        text += QStringLiteral("%1W").arg(nanoseconds / week);
        nanoseconds %= week;
        more = true;
    }
    if (nanoseconds >= day) {
        text += QStringLiteral("%1D").arg(nanoseconds / day);
        nanoseconds %= day;
        more = true;
    }
    text += QLatin1Char('T');
    if (nanoseconds >= hour || more) {
        text += QStringLiteral("%1H").arg(nanoseconds / hour);
        nanoseconds %= hour;
        more = true;
    }
    if (nanoseconds >= minute || more) {
        text += QStringLiteral("%1M").arg(nanoseconds / minute);
        nanoseconds %= minute;
    }
    return text + QStringLiteral("%1.%2S")
                      .arg(nanoseconds / second)
                      .arg((nanoseconds % second) / 1000000, 3, 10, QLatin1Char('0'));
}

// RTTimeToStringEx with three digits of the second, in UTC.
QString timeText(qint64 nanoseconds) {
    // The nanoseconds are cut down to whole milliseconds before formatting, so for example
    // 1,500,999 ns shows as .001.
    return QDateTime::fromMSecsSinceEpoch(nanoseconds / 1000000, Qt::UTC)
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QLatin1Char('Z');
}

struct Listing {
    // The defaults give a sorted, new-style table with absolute timestamps and flags; the
    // enumerate options switch each part.
    bool sort = true, newStyle = true, timestamp = true, absolute = true, flags = true;
};

// The properties arrive as a copy, so sorting and formatting leave the machine's list unchanged.
QString table(QList<GuestProperty> properties, const Listing& how) {
    if (properties.isEmpty())
        return QStringLiteral("No properties found.\n");
    if (how.sort)
        std::stable_sort(properties.begin(), properties.end(),
                         [](const GuestProperty& a, const GuestProperty& b) {
                             // Sorting compares case-sensitively by UTF-16 code units, so "Z"
                             // sorts before "a".
                             return a.name.compare(b.name) < 0;
                         });
    QString out;
    if (!how.newStyle) {
        for (const GuestProperty& p : properties)
            out += QStringLiteral("Name: %1, value: %2, timestamp: %3, flags: %4\n")
                       .arg(p.name, p.value)
                       .arg(p.timestamp)
                       .arg(GuestProps::flagsText(p.flags));
        return out;
    }
    // Column widths start at 1 and are capped at 48 characters for names and 28 for values. A
    // longer name is still printed in full, which pushes its own line's columns right.
    qsizetype nameWidth = 1, valueWidth = 1;
    for (const GuestProperty& p : properties) {
        nameWidth = std::max(nameWidth, p.name.size());
        valueWidth = std::max(valueWidth, p.value.size());
    }
    nameWidth = std::min<qsizetype>(nameWidth, 48);
    valueWidth = std::min<qsizetype>(valueWidth, 28);
    const qint64 now = GuestProps::now();
    for (const GuestProperty& p : properties) {
        const QString line =
            p.name.leftJustified(nameWidth) + QStringLiteral(" = '") + p.value + QLatin1Char('\'');
        out += line;
        const QString flags = how.flags ? GuestProps::flagsText(p.flags) : QString();
        if (!how.timestamp && flags.isEmpty()) {
            out += QLatin1Char('\n');
            continue;
        }
        // The padding counts the bytes printed so far, as RTPrintf returns them.
        const qsizetype printed = line.toUtf8().size();
        const qsizetype width = nameWidth + valueWidth + 6;
        out += QString(printed < width ? width - printed : 1, QLatin1Char(' '));
        if (how.timestamp)
            out += QStringLiteral("@ ") +
                   (how.absolute ? timeText(p.timestamp) : durationText(now - p.timestamp));
        if (!flags.isEmpty())
            out += QLatin1Char(' ') + flags;
        out += QLatin1Char('\n');
    }
    return out;
}

// Options may appear anywhere. The first plain argument is the machine, and every later plain
// argument or --patterns value is added as a pattern.
int enumerateCommand(const QStringList& arguments) {
    Listing how;
    std::optional<QString> target;
    QString patterns;
    const auto addPattern = [&](const QString& pattern) {
        // VBoxManage joins the patterns with commas, though the matcher
        // separates alternatives with '|': several only match as one.
        if (!patterns.isEmpty())
            patterns += QLatin1Char(',');
        patterns += pattern;
    };
    // Looked up by the whole argument, so these options take no "=value". --patterns is handled
    // apart because it takes a value.
    const QMap<QString, std::function<void()>> options{
        {QStringLiteral("--old-format"), [&] { how.newStyle = false; }},
        {QStringLiteral("--sort"), [&] { how.sort = true; }},
        {QStringLiteral("--unsort"), [&] { how.sort = false; }},
        {QStringLiteral("--timestamp"), [&] { how.timestamp = true; }},
        {QStringLiteral("--ts"), [&] { how.timestamp = true; }},
        {QStringLiteral("--no-timestamp"), [&] { how.timestamp = false; }},
        {QStringLiteral("--no-ts"), [&] { how.timestamp = false; }},
        {QStringLiteral("--abs"), [&] { how.absolute = true; }},
        {QStringLiteral("--absolute"), [&] { how.absolute = true; }},
        {QStringLiteral("--rel"), [&] { how.absolute = false; }},
        {QStringLiteral("--relative"), [&] { how.absolute = false; }},
        {QStringLiteral("--flags"), [&] { how.flags = true; }},
        {QStringLiteral("--no-flags"), [&] { how.flags = false; }},
    };
    Arguments args(arguments);
    while (!args.atEnd()) {
        QString arg = args.next();
        const QString name = Arguments::name(arg);
        if (name == QLatin1String("--patterns") || name == QLatin1String("-patterns")) {
            const auto value = args.value(arg);
            if (!value)
                return syntaxError(QStringLiteral("%1: The option requires a value").arg(name));
            addPattern(*value);
        } else if (options.contains(arg)) {
            options.value(arg)();
        } else if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            return syntaxError(QStringLiteral("Unknown option: %1").arg(arg));
        } else if (!target) {
            target = arg;
        } else {
            addPattern(arg);
        }
    }
    if (!target)
        return syntaxError(QStringLiteral("No VM name or UUID was specified"));
    MachineStore store;
    if (!store.load())
        return Failure;
    const Machine* machine = findMachine(
        store, *target,
        QStringLiteral("FindMachine(Bstr(pszVmNameOrUuid).raw(), machine.asOutParam())"), 325, 328);
    if (!machine)
        return Failure;
    // Filtering a copy leaves the machine's own list intact; with no patterns every property is
    // listed.
    QList<GuestProperty> listed = machine->guestProperties;
    if (!patterns.isEmpty())
        listed.removeIf(
            [&](const GuestProperty& p) { return !GuestProps::matches(patterns, p.name); });
    printOut(table(listed, how));
    return Success;
}

// ---- wait -------------------------------------------------------------------

int waitCommand(const QStringList& args) {
    // The store is loaded and the machine looked up before the options are checked. An unknown
    // machine prints its not-found error and then the syntax error, even when fewer than two
    // arguments were given.
    bool usageOk = args.size() >= 2;
    bool failOnTimeout = false;
    std::optional<quint32> timeout; // milliseconds; none: for ever
    MachineStore store;
    if (!store.load())
        return Failure;
    const QString target = args.isEmpty() ? QString() : args[0];
    const Machine* machine = store.find(target);
    if (!machine) {
        printMachineNotFound(
            target, QStringLiteral("FindMachine(Bstr(a->argv[0]).raw(), machine.asOutParam())"),
            sourceFile, 461);
        usageOk = false;
    }
    for (qsizetype i = 2; usageOk && i < args.size(); ++i) {
        if (args[i] == QLatin1String("--timeout") || args[i] == QLatin1String("-timeout")) {
            bool ok = false;
            // The timeout must be a decimal number starting with a digit, so a value like "+5" is
            // refused. 0xffffffff means waiting without end, and 0 reads the events once before
            // giving up.
            const uint ms = i + 1 < args.size() ? args[i + 1].toUInt(&ok, 10) : 0;
            if (!ok || !args[i + 1].at(0).isDigit())
                usageOk = false;
            else if (ms != 0xffffffffu) // RT_INDEFINITE_WAIT
                timeout = ms;
            ++i;
        } else if (args[i] == QLatin1String("--fail-on-timeout")) {
            failOnTimeout = true;
        } else {
            usageOk = false;
        }
    }
    if (!usageOk)
        return syntaxError(QStringLiteral("Incorrect parameters"));

    const QString uuid = machine->uuid;
    const QString patterns = args[1];
    // Starting at the current end of the file means only changes made after the wait began are
    // seen.
    qint64 offset = GuestProps::eventsEnd();
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        // Each pass reads at most 64 KiB. Only the first event for this machine whose name matches
        // the patterns is printed, and the wait ends there.
        for (const GuestProps::Event& event : GuestProps::readEvents(offset)) {
            if (event.machine != uuid || !GuestProps::matches(patterns, event.name))
                continue;
            printOut(event.deleted ? QStringLiteral("Property %1 was deleted\n").arg(event.name)
                                   : QStringLiteral("Name: %1, value: %2, flags: %3\n")
                                         .arg(event.name, event.value, event.flags));
            return Success;
        }
        // VBoxSVC gone (the world's folder removed) ends the wait as an interruption.
        if ((timeout && elapsed.elapsed() >= *timeout) ||
            !QFile::exists(MachineStore::registryFile()))
            break;
        // The process sleeps at most 50 ms between polls, less when the timeout is near, and
        // always at least 1 ms.
        qint64 pause = 50;
        if (timeout)
            pause = std::min<qint64>(pause, *timeout - elapsed.elapsed());
        QThread::msleep(static_cast<unsigned long>(std::max<qint64>(pause, 1)));
    }
    printError(QStringLiteral("Time out or interruption while waiting for a notification."));
    // A timeout returns SyntaxError only with --fail-on-timeout; otherwise the wait still exits
    // with Success.
    return failOnTimeout ? SyntaxError : Success;
}

} // namespace

// The first argument picks the subcommand, with "unset" for delete and "enum" for enumerate; the
// rest go to it unchanged.
int guestPropertyCommand(const QStringList& arguments) {
    if (arguments.isEmpty())
        return syntaxError(QStringLiteral("No subcommand specified"));
    const QString sub = arguments.first();
    const QStringList rest = arguments.mid(1);
    if (sub == QLatin1String("get"))
        return getCommand(rest);
    if (sub == QLatin1String("set"))
        return setCommand(rest);
    if (sub == QLatin1String("delete") || sub == QLatin1String("unset"))
        return deleteCommand(rest);
    if (sub == QLatin1String("enumerate") || sub == QLatin1String("enum"))
        return enumerateCommand(rest);
    if (sub == QLatin1String("wait"))
        return waitCommand(rest);
    return syntaxError(QStringLiteral("Unknown subcommand: %1").arg(sub));
}
