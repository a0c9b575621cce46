/*
 * Implements the handlers for users, vms, set, policy, config, status, install and uninstall, with
 * local helpers for failing, showing outside text, tables and JSON. Each handler checks its
 * operands and option values first, so a usage error returns before VirtualBox or the stored
 * settings are touched. Where needed it then checks that VirtualBox is present and the user is
 * known, and only then reads or changes. The handlers that change something read the result back
 * (machine record, stored policy, installed paths) and fail unless it matches what was asked.
 * Results go to standard output as text or, with --json, as one JSON value; errors and notes go to
 * standard error.
 */
#include "cli/Commands.h"

#include "autostart/AutostartConfig.h"
#include "autostart/InstallOutlook.h"
#include "autostart/StopBudget.h"
#include "cli/MachineChoice.h"
#include "cli/Output.h"
#include "host/HostProfile.h"
#include "privileged/StepReport.h"
#include "support/Defaults.h"
#include "support/Log.h"
#include "support/SystemPaths.h"
#include "support/Text.h"
#include "vbox/ParallelReader.h"
#include "vbox/StopType.h"
#include "vbox/UserList.h"
#include "vbox/VBoxManage.h"
#include "vbox/VMTables.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>
#include <unistd.h>

using namespace CliOutput;

namespace {

// The command word is positional[0], so mid(1) leaves only the operands; an empty positional list
// gives an empty list rather than failing.
QStringList operandsOf(const CliArguments& args) {
    return args.positional.mid(1);
}

// Every usage message gets the same pointer to the help; callers return the result as the
// process's exit status.
int usageError(const QString& message) {
    error(message + QStringLiteral(" (see 'bramblet-cli --help')"));
    return kExitUsage;
}

int failure(const QString& message) {
    error(message);
    return kExitFailed;
}

// Outside text (names, paths, VirtualBox's words) as the terminal may show it.
QString shown(const QString& text) {
    return Text::visible(text);
}

QString quoted(const QString& name) {
    return QLatin1Char('\'') + shown(name) + QLatin1Char('\'');
}

// The path is named in the failures of set, install and uninstall, so the user knows where to
// look.
QString commandLog() {
    return Logger::logFolder() + QLatin1Char('/') + Logger::TMP_LOG;
}

bool virtualBoxInstalled() {
    return Host::current().hasVirtualBox();
}

// Builds its message from every place the host profile searches; with two places the message reads
// "VirtualBox is not installed (no A or B)". Each place is passed through shown first.
int virtualBoxMissing() {
    QStringList places;
    for (const QString& place : Host::current().vboxManagePlaces())
        places << shown(place);
    return failure(QStringLiteral("VirtualBox is not installed (no ") +
                   places.join(QStringLiteral(" or ")) + QLatin1Char(')'));
}

// Only the users the window's pop-up offers can be worked on. Nothing when
// the user is one of them, else the exit status after the error was printed
// (the users could not be read, or the user is not among them).
std::optional<int> checkUser(const QString& user) {
    // loadUserNames reports failure through the error string; a non-empty error wins over whatever
    // list came back.
    QString error;
    const QStringList users = loadUserNames(&error);
    if (!error.isEmpty())
        return failure(error);
    if (users.contains(user))
        return std::nullopt;
    return failure(QStringLiteral("no user ") + quoted(user) +
                   QStringLiteral(" among this machine's users (see 'bramblet-cli users')"));
}

// One error with its details: a line each, or one JSON object holding all.
int failureWithDetails(const QString& headline, const QStringList& details) {
    // In JSON mode the headline and details go out in one error call joined by newlines, so one
    // error object holds them all; otherwise each is its own error line. Either way the result is
    // kExitFailed.
    if (jsonErrors())
        return failure(headline + QLatin1Char('\n') + details.join(QLatin1Char('\n')));
    failure(headline);
    for (const QString& detail : details)
        failure(detail);
    return kExitFailed;
}

// The failed steps of an install or uninstall: each step's log line, the
// command and why it failed (its standard error).
int stepsFailed(const StepReport& report, const QString& what) {
    // One detail per failed step, as "step 'S': COMMAND: REASON". The headline counts them: two
    // failures give "WHAT; 2 step(s) failed (see LOG)".
    QStringList details;
    for (const FailedStep& step : report.failures())
        details << QStringLiteral("step '") + step.step + QStringLiteral("': ") + step.command +
                       QStringLiteral(": ") + step.outcome.failure();
    return failureWithDetails(
        what + QStringLiteral("; %1 step(s) failed (see ").arg(report.failures().size()) +
            shown(commandLog()) + QLatin1Char(')'),
        details);
}

QString onOff(bool value) {
    return value ? QStringLiteral("on") : QStringLiteral("off");
}
QString allowDeny(bool value) {
    return value ? QStringLiteral("allow") : QStringLiteral("deny");
}

// Only the exact lowercase words match; "Allow" or "yes" give nothing, which callers turn into a
// usage error.
std::optional<bool> parseAllowDeny(const QString& word) {
    if (word == QLatin1String("allow"))
        return true;
    if (word == QLatin1String("deny"))
        return false;
    return std::nullopt;
}

// "autostart on, delay 7, stop type savestate": the stop type only for a
// machine that starts at boot, and only when VirtualBox reports it.
QString settingsText(const vm_attrib& record) {
    // A machine with autostart off and delay 7 gives "autostart off, delay 7"; any stop type
    // VirtualBox reports is dropped for it.
    QString text = QStringLiteral("autostart ") + onOff(record.autostart) +
                   QStringLiteral(", delay ") + QString::number(record.delay);
    if (record.autostart && !record.stopType.isEmpty())
        text += QStringLiteral(", stop type ") + record.stopType;
    return text;
}

// VirtualBox prints the settings file quoted and escaped; shown as the path.
QString settingsFile(const vm_attrib& record) {
    return settingsFilePath(record.cfg);
}

QJsonObject machineJson(const QString& name, const QString& uuid,
                        const std::optional<vm_attrib>& record) {
    // Name and UUID are always present. A machine that could not be read still gets all five other
    // keys, set to null, so every object in a JSON listing has the same keys.
    QJsonObject machine{{QStringLiteral("name"), name}, {QStringLiteral("uuid"), uuid}};
    if (record) {
        machine[QStringLiteral("autostart")] = record->autostart;
        machine[QStringLiteral("delay")] = record->delay;
        machine[QStringLiteral("state")] = record->state;
        machine[QStringLiteral("settings_file")] = settingsFile(*record);
        // Null when VirtualBox does not report it.
        machine[QStringLiteral("stop_type")] =
            record->stopType.isEmpty() ? QJsonValue() : QJsonValue(record->stopType);
    } else {
        for (const char* key : {"autostart", "delay", "state", "settings_file", "stop_type"})
            machine[QLatin1String(key)] = QJsonValue::Null;
    }
    return machine;
}

QJsonArray toJson(const QStringList& list) {
    return QJsonArray::fromStringList(list);
}

// Columns padded to their widest cell; the last column is not padded. Every
// cell is shown with its control characters made visible.
QString table(QList<QStringList> rows) {
    for (auto& row : rows)
        for (QString& cell : row)
            cell = shown(cell);
    QList<qsizetype> widths;
    for (const auto& row : rows)
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths << 0;
            widths[c] = qMax(widths[c], row[c].size());
        }
    QString text;
    for (const auto& row : rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c];
        text += line + QLatin1Char('\n');
    }
    return text;
}

QString shownList(const QStringList& items) {
    QStringList shownItems;
    for (const QString& item : items)
        shownItems << shown(item);
    return shownItems.join(QStringLiteral(", "));
}

// With present false it returns the installed paths that are missing, and with true those still
// there. install uses the first case and both uninstall paths use the second.
QStringList presentPaths(const AutostartConfig& config, bool present) {
    QStringList paths;
    for (const QString& path : config.installedPaths())
        if (AutostartConfig::entryExists(path) == present)
            paths << path;
    return paths;
}

// The policy as the window shows it: every user of the pop-up, then users who
// have a stored entry but are no longer listed.
QStringList policyUsers(const AutostartConfig& config) {
    // Users from the pop-up keep loadUserNames' order; stored entries for anyone not listed
    // follow, sorted ordinally, so no stored entry is hidden from the policy view.
    QStringList users = loadUserNames();
    QStringList others;
    for (auto it = config.m_users.cbegin(); it != config.m_users.cend(); ++it)
        if (!users.contains(it.key()))
            others << it.key();
    sortNames(others, SortOrder::Ordinal);
    return users + others;
}

QString startupDelayText(int seconds) {
    return QStringLiteral("startup delay %1 s").arg(seconds);
}

void printPolicy(const AutostartConfig& config, bool json) {
    const QStringList users = policyUsers(config);
    if (json) {
        QJsonArray entries;
        for (const QString& user : users) {
            // value() on a missing user gives a default user_attrib, so an unlisted entry reads as
            // no permission set and no startup delay.
            const user_attrib entry = config.m_users.value(user);
            // allowed is false and set false for a user without an entry; effective falls back to
            // the default policy, so a user with no entry under a deny default shows "deny".
            entries.append(QJsonObject{
                {QStringLiteral("user"), user},
                {QStringLiteral("allowed"), entry.allowed.value_or(false)},
                {QStringLiteral("set"), entry.allowed.has_value()},
                {QStringLiteral("effective"),
                 allowDeny(entry.allowed.value_or(config.m_default_policy))},
                {QStringLiteral("startup_delay"),
                 entry.startup_delay ? QJsonValue(*entry.startup_delay) : QJsonValue()}});
        }
        printJson(
            QJsonObject{{QStringLiteral("default_policy"), allowDeny(config.m_default_policy)},
                        {QStringLiteral("users"), entries}});
        return;
    }
    // The first row is the default policy; a user without a permission of their own shows "USER:
    // default (deny)" under a deny default, plus a third cell only when a startup delay is stored.
    QList<QStringList> rows{
        {QStringLiteral("default policy:"), allowDeny(config.m_default_policy)}};
    for (const QString& user : users) {
        const user_attrib entry = config.m_users.value(user);
        QStringList row{
            user + QLatin1Char(':'),
            entry.allowed ? allowDeny(*entry.allowed)
                          : QStringLiteral("default (%1)").arg(allowDeny(config.m_default_policy))};
        if (entry.startup_delay)
            row << startupDelayText(*entry.startup_delay);
        rows << row;
    }
    print(table(rows));
}

void noteUnreadableUsers(const QStringList& users) {
    if (!users.isEmpty())
        toStderr(QStringLiteral("bramblet-cli: note: left out of the configuration file, because "
                                "VirtualBox cannot read these user names: ") +
                 shownList(users) + QLatin1Char('\n'));
}

// Asks on the terminal. False when declined or when there is no terminal to ask on.
std::optional<bool> confirm(const QString& question) {
    // Returns nothing when standard input is not a terminal and false at end of input. fgets reads
    // at most 63 bytes, and "Yes\n" trims and lowercases to "yes", which counts as true; "", "n"
    // or "yeah" count as false.
    if (!isatty(STDIN_FILENO))
        return std::nullopt;
    toStderr(question + QStringLiteral(" [y/N] "));
    char answer[64] = {};
    if (!fgets(answer, sizeof answer, stdin))
        return false;
    const QString word = QString::fromLocal8Bit(answer).trimmed().toLower();
    return word == QLatin1String("y") || word == QLatin1String("yes");
}

// --startup-delay: a number of seconds, or "default" for none.
struct StartupDelayChoice {
    // Empty together with exitCode kExitOk means "default": no delay of the user's own.
    std::optional<int> seconds;
    // Callers must test this before seconds, because a refused choice also leaves seconds empty.
    int exitCode = kExitOk; // not kExitOk: the choice was refused (and reported)
};

StartupDelayChoice parseStartupDelay(const QString& word) {
    if (word == QLatin1String("default"))
        return {};
    // The digits-only pattern refuses signs, spaces and "+5" as usage errors before any
    // conversion. Digits alone pass, so a value too large for qint64 ("99999999999999999999") sets
    // ok to false and, like a value above maxStartupDelay, ends in a plain failure rather than a
    // usage error.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(word).hasMatch())
        return {std::nullopt, usageError(QStringLiteral("--startup-delay takes a number of "
                                                        "seconds or default, not %1")
                                             .arg(quoted(word)))};
    bool ok = false;
    const qint64 value = word.toLongLong(&ok, 10);
    if (!ok || value > AutostartConfig::maxStartupDelay)
        return {std::nullopt,
                failure(QStringLiteral("the startup delay must be 0 to %1 seconds, not %2")
                            .arg(AutostartConfig::maxStartupDelay)
                            .arg(word))};
    // The cast is safe in range only because the value was checked against maxStartupDelay just
    // above.
    return {static_cast<int>(value)};
}

} // namespace

namespace CliCommands {

int users(const CliArguments& args) {
    // With --json the names go out as one array; otherwise one per line, each passed through
    // shown.
    if (!operandsOf(args).isEmpty())
        return usageError(QStringLiteral("'users' takes no operands"));
    QString usersError;
    const QStringList names = loadUserNames(&usersError);
    if (!usersError.isEmpty())
        return failure(usersError);
    if (args.json)
        printJson(toJson(names));
    else
        for (const QString& name : names)
            print(shown(name) + QLatin1Char('\n'));
    return kExitOk;
}

int vms(const CliArguments& args) {
    const QStringList operands = operandsOf(args);
    // Exactly one operand; none or two both give the same usage error.
    if (operands.size() != 1)
        return usageError(QStringLiteral("'vms' needs one USER"));
    const QString user = operands[0];
    // VirtualBox is checked before the user, so on a host without it the user list is never read.
    if (!virtualBoxInstalled())
        return virtualBoxMissing();
    if (const auto refused = checkUser(user))
        return *refused;

    // A listing that failed is an error, never a user without machines.
    const VMTables::Listing listing = VMTables::listVMs(user);
    if (!listing.error.isEmpty())
        return failure(listing.error);
    // Each machine read by its own UUID: two of one name are two rows.
    QList<MachineRef> refs;
    // sortedMachines fixes the order of the rows and of the JSON array, so output is stable
    // between runs.
    for (const auto& [name, uuid] : listing.sortedMachines())
        refs.append({user, name, uuid});
    ParallelReader reader;
    // The loop below pairs reads[i] with refs[i], so it relies on readAll returning one result per
    // ref, in order.
    const QList<VMInfoRead> reads = reader.readAll(refs);
    QStringList readErrors;
    QJsonArray machines;
    QList<QStringList> rows{{QStringLiteral("NAME"), QStringLiteral("UUID"),
                             QStringLiteral("AUTOSTART"), QStringLiteral("DELAY"),
                             QStringLiteral("STOP TYPE"), QStringLiteral("STATE"),
                             QStringLiteral("SETTINGS FILE")}};
    for (qsizetype i = 0; i < refs.size(); ++i) {
        const QString& name = refs[i].name;
        const QString& uuid = refs[i].uuid;
        // A record is used only when read is set. The error string is collected separately, so a
        // machine that failed still gets a row of dashes and a JSON object of nulls.
        const std::optional<vm_attrib> record =
            reads[i].read ? std::optional<vm_attrib>(reads[i].record) : std::nullopt;
        if (!reads[i].error.isEmpty())
            readErrors << reads[i].error;
        machines.append(machineJson(name, uuid, record));
        if (record)
            rows << QStringList{name,
                                uuid,
                                onOff(record->autostart),
                                QString::number(record->delay),
                                record->stopType.isEmpty() ? QStringLiteral("-") : record->stopType,
                                record->state.isEmpty() ? QStringLiteral("-") : record->state,
                                settingsFile(*record)};
        else
            rows << QStringList{name,
                                uuid,
                                QStringLiteral("-"),
                                QStringLiteral("-"),
                                QStringLiteral("-"),
                                QStringLiteral("-"),
                                QStringLiteral("-")};
    }
    // With no machines, text output still prints the header row followed by "no machines", while
    // JSON prints an empty array.
    if (args.json)
        printJson(machines);
    else if (refs.isEmpty())
        print(table(rows) + QStringLiteral("no machines\n"));
    else
        print(table(rows));
    // The machines that could be read are shown; the others are an error.
    if (!readErrors.isEmpty())
        return failureWithDetails(QStringLiteral("not every machine of user ") + quoted(user) +
                                      QStringLiteral(" could be read:"),
                                  readErrors);
    return kExitOk;
}

int set(const CliArguments& args) {
    const QStringList operands = operandsOf(args);
    if (operands.size() != 2)
        return usageError(QStringLiteral("'set' needs USER and VM"));
    // At least one of the three options must be given, or there is nothing to change.
    if (!args.autostart && !args.delay && !args.stopType)
        return usageError(
            QStringLiteral("'set' needs --autostart on|off, --delay N or --stop-type TYPE"));
    std::optional<bool> autostart;
    if (args.autostart) {
        // Only "on" and "off" are taken, case-sensitively; the result feeds the stop-type check
        // below.
        if (*args.autostart != QLatin1String("on") && *args.autostart != QLatin1String("off"))
            return usageError(
                QStringLiteral("--autostart takes on or off, not %1").arg(quoted(*args.autostart)));
        autostart = *args.autostart == QLatin1String("on");
    }
    std::optional<qint64> delay;
    if (args.delay) {
        bool ok = false;
        // toLongLong accepts a leading sign, so "-5" parses and is then refused by the range check
        // as a failure, not a usage error. "abc" and "7s" fail to parse and are usage errors.
        const qint64 value = args.delay->toLongLong(&ok, 10);
        if (!ok)
            return usageError(QStringLiteral("--delay takes a number of seconds, not %1")
                                  .arg(quoted(*args.delay)));
        if (value < 0 || value > 60)
            return failure(
                QStringLiteral("the start delay must be 0 to 60 seconds, not %1").arg(value));
        delay = value;
    }
    std::optional<QString> stopType;
    // autostart == false holds only when --autostart off was given. With no --autostart it is
    // empty, and the machine's stored setting is checked later, after the record is read.
    if (args.stopType) {
        stopType = StopType::parse(*args.stopType);
        if (!stopType)
            return usageError(
                QStringLiteral("--stop-type takes %1, not %2")
                    .arg(StopType::all().join(QStringLiteral(", ")), quoted(*args.stopType)));
        // The host's shutdown stops only machines that start at boot.
        if (autostart == false)
            return usageError(QStringLiteral("--stop-type is for a machine that starts at boot, "
                                             "not with --autostart off"));
    }

    const QString user = operands[0];
    if (!virtualBoxInstalled())
        return virtualBoxMissing();
    if (const auto refused = checkUser(user))
        return *refused;
    // The listing must succeed before a machine can be chosen from it; a failed listing is an
    // error, not "no such machine".
    const VMTables::Listing listing = VMTables::listVMs(user);
    if (!listing.error.isEmpty())
        return failure(listing.error);
    // The machine by its name, or by its UUID (which also tells two of one name apart).
    const MachineChoice chosen = chooseMachine(listing, user, operands[1]);
    // chooseMachine's error already names the problem (no such machine, or a name shared by
    // several), so it is passed on as it is.
    if (!chosen.error.isEmpty())
        return failure(chosen.error);
    const QString name = chosen.name;
    // The tables address a machine by name: this name stands for the chosen UUID.
    VMTables tables;
    tables.vm_uuids.insert(name, chosen.uuid);
    QString readError;
    // A fresh record is read here, so the state check and the kept values reflect the machine as
    // it is now.
    const auto current = tables.readVMInfo(user, name, true, &readError);
    if (!current)
        return failure(readError);
    // A running or saved machine is refused before anything is written; an empty state is reported
    // as unknown rather than as stopped.
    if (!current->isStopped())
        return failure(QStringLiteral("machine ") + quoted(name) + QStringLiteral(" is ") +
                       (current->state.isEmpty() ? QStringLiteral("in an unknown state")
                                                 : shown(current->state)) +
                       QStringLiteral("; only a stopped machine (poweroff or aborted) can be "
                                      "changed"));

    // Like Save in the window: both values are written, the one not given kept
    // from the machine's fresh record.
    const bool newAutostart = autostart.value_or(current->autostart);
    // Values not given come from the fresh record: with only --autostart on and a stored delay of
    // 10, the write keeps 10.
    const qint64 newDelay = delay.value_or(current->delay);
    // This catches --stop-type given without --autostart on a machine whose stored autostart is
    // off, before any write.
    if (stopType && !newAutostart)
        return failure(QStringLiteral("machine ") + quoted(name) +
                       QStringLiteral(" does not start at boot; a stop type needs --autostart on "
                                      "too; nothing was changed"));
    // Without a choice, a machine that starts at boot keeps the stop type it has.
    const QString newStopType =
        newAutostart ? stopType.value_or(StopType::kept(*current)) : QStringLiteral("disabled");
    // Turning autostart off always writes the stop type "disabled", whatever the machine had.
    QString writeError;
    const bool wrote =
        tables.writeVMAutostart(user, name, newAutostart, newDelay, &writeError, newStopType);

    // The record is read back even when the write failed, so the error can say what the machine
    // now holds.
    const auto written = tables.readVMInfo(user, name, true);
    if (!wrote) {
        const QString holds =
            written ? QStringLiteral("; it now holds ") + settingsText(*written) : QString();
        return failure(writeError + holds);
    }
    // A VirtualBox that does not report the stop type cannot be checked for it.
    const bool stopTypeTaken = written && (written->stopType.isEmpty() || !newAutostart ||
                                           written->stopType == newStopType);
    // A reported success is not trusted: any difference between the read-back record and the
    // values written fails, as does a record that cannot be read at all.
    if (!written || written->autostart != newAutostart || written->delay != newDelay ||
        !stopTypeTaken) {
        const QString holds = written ? QStringLiteral("it holds ") + settingsText(*written)
                                      : QStringLiteral("it cannot be read back");
        return failure(QStringLiteral("VirtualBox did not take the new settings of ") +
                       quoted(name) + QStringLiteral(": ") + holds + QStringLiteral(" (see ") +
                       shown(commandLog()) + QLatin1Char(')'));
    }
    // The JSON object uses the UUID stored in tables under this name, which is the chosen
    // machine's.
    if (args.json)
        printJson(machineJson(name, tables.vm_uuids.value(name), written));
    else
        print(shown(name) + QStringLiteral(" (") + shown(user) + QStringLiteral("): ") +
              settingsText(*written) + QLatin1Char('\n'));
    return kExitOk;
}

int policy(const CliArguments& args) {
    const QStringList operands = operandsOf(args);
    // Without operands the stored policy is shown. --startup-delay is refused here because it
    // needs a user.
    if (operands.isEmpty()) {
        if (args.startupDelay)
            return usageError(QStringLiteral("--startup-delay needs 'policy user USER'"));
        printPolicy(AutostartConfig(), args.json);
        return kExitOk;
    }

    // Loaded from the store; changes are made to this object, which is then saved whole.
    AutostartConfig config;
    const QString what = operands[0];
    QString user;
    // In this branch user stays empty, and the read-back below then compares only the default
    // policy.
    if (what == QLatin1String("default")) {
        if (operands.size() != 2)
            return usageError(QStringLiteral("'policy default' needs allow or deny"));
        if (args.startupDelay)
            return usageError(QStringLiteral("--startup-delay needs 'policy user USER'"));
        const auto value = parseAllowDeny(operands[1]);
        if (!value)
            return usageError(QStringLiteral("'policy default' takes allow or deny, not %1")
                                  .arg(quoted(operands[1])));
        config.m_default_policy = *value;
    } else if (what == QLatin1String("user")) {
        // The permission may be left out when only the startup delay changes.
        if (operands.size() != 3 && !(operands.size() == 2 && args.startupDelay))
            return usageError(QStringLiteral("'policy user' needs USER and allow, deny or "
                                             "default, or --startup-delay N|default"));
        // "default": the user's own permission goes; the default policy applies.
        bool followsDefault = false;
        std::optional<bool> allowed;
        // "user U default" sets followsDefault and leaves allowed empty, so setUserAllowed clears
        // the user's own permission. With two operands only --startup-delay changes and the stored
        // permission is left alone.
        if (operands.size() == 3) {
            followsDefault = operands[2] == QLatin1String("default");
            allowed = parseAllowDeny(operands[2]);
            if (!allowed && !followsDefault)
                return usageError(
                    QStringLiteral("'policy user' takes allow, deny or default, not %1")
                        .arg(quoted(operands[2])));
        }
        StartupDelayChoice delay;
        // The delay is parsed before the user is checked, so a bad value is reported without
        // reading the user list.
        if (args.startupDelay) {
            delay = parseStartupDelay(*args.startupDelay);
            if (delay.exitCode != kExitOk)
                return delay.exitCode;
        }
        user = operands[1];
        if (const auto refused = checkUser(user))
            return *refused;
        // Called only when a permission word was given, so "policy user U --startup-delay 5" keeps
        // U's permission as stored.
        if (allowed || followsDefault)
            config.setUserAllowed(user, allowed);
        if (args.startupDelay)
            config.setStartupDelay(user, delay.seconds);
    } else {
        return usageError(
            QStringLiteral("unknown policy setting %1 (default or user)").arg(quoted(what)));
    }
    // Saved before the read-back, which loads a separate AutostartConfig from the store.
    config.save();

    // Show what is now stored, read back as the window would load it.
    const AutostartConfig stored;
    const user_attrib wanted = config.m_users.value(user);
    const user_attrib got = stored.m_users.value(user);
    // For a user, both the permission and the startup delay must come back as written; otherwise,
    // only the default policy.
    const bool kept =
        user.isEmpty() ? stored.m_default_policy == config.m_default_policy
                       : got.allowed == wanted.allowed && got.startup_delay == wanted.startup_delay;
    if (!kept)
        return failure(QStringLiteral("could not store the policy in ") +
                       shown(Defaults::settingsFile()));
    // The note is printed only when an entry is stored for the user and the name is one VirtualBox
    // cannot read.
    if (!user.isEmpty() && !got.isEmpty() && !AutostartConfig::isReadableUserName(user))
        noteUnreadableUsers({user});
    printPolicy(stored, args.json);
    return kExitOk;
}

int config(const CliArguments& args) {
    if (!operandsOf(args).isEmpty())
        return usageError(QStringLiteral("'config' takes no operands"));
    const AutostartConfig config;
    // The note about left-out users goes to standard error before the text or JSON goes to
    // standard output.
    const QString text = config.renderConfig();
    const QStringList leftOut = config.unreadableUserNames();
    noteUnreadableUsers(leftOut);
    // The JSON path is resolved with SystemPaths::resolve; the text form prints only the file's
    // contents.
    if (args.json)
        printJson(QJsonObject{{QStringLiteral("path"), SystemPaths::resolve(config.configFile())},
                              {QStringLiteral("text"), text},
                              {QStringLiteral("left_out"), toJson(leftOut)}});
    else
        print(text);
    return kExitOk;
}

int status(const CliArguments& args) {
    if (!operandsOf(args).isEmpty())
        return usageError(QStringLiteral("'status' takes no operands"));
    const AutostartConfig config;
    // The installed flag comes from the config, while each row is checked against the file system
    // on its own, so the two can disagree.
    const bool installed = config.isInstalled();
    QJsonArray paths;
    QList<QStringList> rows;
    for (const QString& path : config.installedPaths()) {
        const bool present = AutostartConfig::entryExists(path);
        paths.append(
            QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("present"), present}});
        rows << QStringList{present ? QStringLiteral("present") : QStringLiteral("missing"), path};
    }
    // Where the service manager tells "installed" and "enabled" apart (systemd), both.
    const HostProfile& host = Host::current();
    const std::optional<bool> enabled = host.serviceEnabled();
    // The enabled line and key appear only on hosts whose service manager reports it. An empty
    // answer shows as "unknown" in text and null in JSON.
    const bool tellsEnabled = host.hasEnabledState();
    if (args.json) {
        QJsonObject result{{QStringLiteral("host"), host.name()},
                           {QStringLiteral("installed"), installed},
                           {QStringLiteral("paths"), paths}};
        if (tellsEnabled)
            result[QStringLiteral("enabled")] = enabled ? QJsonValue(*enabled) : QJsonValue();
        printJson(result);
        return kExitOk;
    }
    QString text = QStringLiteral("installed: %1\n")
                       .arg(installed ? QStringLiteral("yes") : QStringLiteral("no")) +
                   table(rows) + QStringLiteral("host: ") + host.name() + QLatin1Char('\n');
    if (tellsEnabled)
        text += QStringLiteral("enabled: %1 (%2)\n")
                    .arg(!enabled   ? QStringLiteral("unknown")
                         : *enabled ? QStringLiteral("yes")
                                    : QStringLiteral("no"),
                         host.serviceName());
    print(text);
    return kExitOk;
}

namespace {
// Each user's machines set to start, by stop type; VirtualBox 7.0 and earlier
// report none, so each counts as unknown (as slow as an ACPI shutdown).
QList<QStringList> stopTypesPerUser(const AutostartGathering& gathering) {
    // Grouped in a QMap, so the lists come out sorted by user. Each occurrence of an owner adds
    // one empty entry, meaning an unknown stop type: owners b, a, b give one entry for a, then two
    // for b.
    QMap<QString, QStringList> byUser;
    for (const QString& owner : gathering.owners)
        byUser[owner] << QString();
    return byUser.values();
}
} // namespace

int install(const CliArguments& args) {
    if (!operandsOf(args).isEmpty())
        return usageError(QStringLiteral("'install' takes no operands"));
    if (!virtualBoxInstalled())
        return virtualBoxMissing();

    AutostartConfig config;
    VMTables tables;
    QString usersError;
    // A failure here comes before any change, and the message says so.
    const QStringList users = loadUserNames(&usersError);
    if (!usersError.isEmpty())
        return failure(usersError + QStringLiteral("; nothing was changed"));
    const AutostartGathering gathering = tables.gatherAutostart(users);
    // A machine that could not be read may be one set to start: neither an
    // install nor the removal of the boot service may rest on such a gathering.
    if (!gathering.complete())
        return failureWithDetails(QStringLiteral("nothing was changed, because VirtualBox could "
                                                 "not be read for every user:"),
                                  gathering.failures);
    // Sorted so the summary and the JSON list the volumes in a stable order.
    QStringList volumes(gathering.volumes.cbegin(), gathering.volumes.cend());
    volumes.sort();
    const QStringList leftOut = config.unreadableUserNames();
    // The flag wins; without it, the start-VMs setting the window's checkbox shows.
    const bool startVMs =
        args.startVMs.value_or(Defaults::loadBool(QStringLiteral("start_vms"), false));
    // A machine set to start counts even when its volume cannot be found: it is
    // named below, and the service is not taken away because of it.
    const bool installing = gathering.anyToStart();

    // Which of them the boot service will start once installed, and why not the others.
    const InstallOutlook outlook = InstallOutlook::of(config, gathering);
    // Built once and used twice: for the stop-time warning in the summary and for config.install.
    const QList<QStringList> stopTypes = stopTypesPerUser(gathering);

    QString summary;
    // The summary is built before anything changes, so the question is asked over exactly what
    // will be done.
    if (installing) {
        summary += QStringLiteral("VMs to be started at boot:\n");
        for (const MachineBootFacts& machine : outlook.starting)
            summary += QStringLiteral("  ") + shown(machine.machine) + QStringLiteral(" (") +
                       shown(machine.user) + QStringLiteral(")\n");
        if (outlook.starting.isEmpty())
            summary += QStringLiteral("  (none)\n");
        if (!outlook.heldBack.isEmpty()) {
            summary += QStringLiteral("VMs set to start that will not start at boot:\n");
            for (const HeldBack& machine : outlook.heldBack)
                summary += QStringLiteral("  ") + shown(machine.text()) + QLatin1Char('\n');
        }
        summary += QStringLiteral("Volumes holding them:\n");
        for (const QString& volume : volumes)
            summary += QStringLiteral("  ") + shown(volume) + QLatin1Char('\n');
        if (!leftOut.isEmpty()) {
            summary += QStringLiteral("Left out of the configuration file (VirtualBox cannot read "
                                      "these user names):\n");
            for (const QString& user : leftOut)
                summary += QStringLiteral("  ") + shown(user) + QLatin1Char('\n');
        }
        // Tells whether the choice came from the option or the stored setting; args.startVMs is
        // empty when neither --start-vms nor --no-start-vms was given.
        summary += QStringLiteral("Start the VMs now: %1 (%2)\n")
                       .arg(startVMs ? QStringLiteral("yes") : QStringLiteral("no"),
                            args.startVMs ? QStringLiteral("option given")
                                          : QStringLiteral("stored setting"));
        if (const QString note = Host::current().sideBySideNote(); !note.isEmpty())
            summary += QStringLiteral("Note: ") + note + QLatin1Char('\n');
        if (const QString note = StopBudget::warning(StopBudget::of(stopTypes)); !note.isEmpty())
            summary += QStringLiteral("Note: ") + note + QLatin1Char('\n');
    } else {
        summary =
            QStringLiteral("No VMs to be started at boot\nStartup scripts will be uninstalled.\n");
    }

    // Without --yes the summary is always shown and an answer is needed. With --yes and text
    // output the summary is printed without asking; with --yes and --json it is not printed at
    // all.
    if (!args.yes) {
        // JSON goes to standard output only at the end; the question goes with its summary.
        if (args.json)
            toStderr(summary);
        else
            print(summary);
        const auto answer =
            confirm(installing ? QStringLiteral("Install?") : QStringLiteral("Uninstall?"));
        if (!answer)
            return failure(QStringLiteral("standard input is not a terminal to confirm on; use "
                                          "--yes to go ahead without asking"));
        if (!*answer)
            return failure(QStringLiteral("cancelled; nothing was changed"));
    } else if (!args.json) {
        print(summary);
    }

    // Created before the steps run and asked afterwards; uninstall below follows the same order.
    const StepReport steps;
    if (installing) {
        config.install(gathering.volumes, startVMs, int(gathering.names.size()), stopTypes);
        if (!steps.succeeded())
            return stepsFailed(steps, QStringLiteral("the boot service was not fully installed"));
        // Even when every step reported success, each installed path must exist; any missing one
        // fails the command.
        const QStringList missing = presentPaths(config, false);
        if (!missing.isEmpty())
            return failure(QStringLiteral("the boot service was not fully installed; missing ") +
                           shownList(missing) + QStringLiteral(" (see ") + shown(commandLog()) +
                           QLatin1Char(')'));
    } else {
        config.uninstall();
        if (!steps.succeeded())
            return stepsFailed(steps, QStringLiteral("the boot service was not fully removed"));
        const QStringList remaining = presentPaths(config, true);
        if (!remaining.isEmpty())
            return failure(QStringLiteral("the boot service was not fully removed; ") +
                           shownList(remaining) + QStringLiteral(" remain (see ") +
                           shown(commandLog()) + QLatin1Char(')'));
    }

    // Only machine names are listed under "vms"; held-back machines carry their user and the
    // reason in their own objects.
    QStringList startingNames;
    for (const MachineBootFacts& machine : outlook.starting)
        startingNames << machine.machine;
    QJsonArray heldBack;
    for (const HeldBack& machine : outlook.heldBack)
        heldBack.append(
            QJsonObject{{QStringLiteral("user"), machine.facts.user},
                        {QStringLiteral("name"), machine.facts.machine},
                        {QStringLiteral("reason"), machine.verdict.reason(machine.facts)}});
    // start_vms is true only for an install with starting chosen, and "installed" is read from the
    // config after the steps, not assumed.
    if (args.json)
        printJson(QJsonObject{{QStringLiteral("action"), installing ? QStringLiteral("install")
                                                                    : QStringLiteral("uninstall")},
                              {QStringLiteral("vms"), toJson(startingNames)},
                              {QStringLiteral("held_back"), heldBack},
                              {QStringLiteral("without_volume"), toJson(gathering.withoutVolume)},
                              {QStringLiteral("volumes"), toJson(volumes)},
                              {QStringLiteral("left_out"), toJson(leftOut)},
                              {QStringLiteral("start_vms"), installing && startVMs},
                              {QStringLiteral("installed"), config.isInstalled()}});
    else
        print(installing ? QStringLiteral("Installed the boot service.\n")
                         : QStringLiteral("Uninstalled the boot service.\n"));
    return kExitOk;
}

// Unlike install, this command neither checks VirtualBox nor asks for confirmation; it removes the
// service at once.
int uninstall(const CliArguments& args) {
    if (!operandsOf(args).isEmpty())
        return usageError(QStringLiteral("'uninstall' takes no operands"));
    AutostartConfig config;
    const StepReport steps;
    config.uninstall();
    if (!steps.succeeded())
        return stepsFailed(steps, QStringLiteral("the boot service was not fully removed"));
    // After the steps succeed, every installed path must be gone; any that remains fails the
    // command.
    const QStringList remaining = presentPaths(config, true);
    if (!remaining.isEmpty())
        return failure(QStringLiteral("the boot service was not fully removed; ") +
                       shownList(remaining) + QStringLiteral(" remain (see ") +
                       shown(commandLog()) + QLatin1Char(')'));
    if (args.json)
        printJson(QJsonObject{{QStringLiteral("installed"), false}});
    else
        print(QStringLiteral("Uninstalled the boot service.\n"));
    return kExitOk;
}

} // namespace CliCommands
