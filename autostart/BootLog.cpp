// SPDX-License-Identifier: GPL-3.0-or-later

#include "autostart/BootLog.h"

#include "support/ChildProcess.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>

namespace {

const QString sandboxLog = QStringLiteral("/var/log/bramblet-boot.log");
// The unit of the Linux boot service, whose output the journal keeps.
const QString linuxUnit = QStringLiteral("bramblet-vboxautostart.service");
// The tag the start script gives its lines in the macOS system log.
const QString logTag = QStringLiteral("vboxautostart: ");

BootLog::UserOutcome& outcomeOf(QList<BootLog::UserOutcome>& users, const QString& user) {
    for (BootLog::UserOutcome& outcome : users)
        if (outcome.user == user)
            return outcome;
    users.append(BootLog::UserOutcome{user, false, false, {}, {}, {}, {}});
    return users.last();
}

// The start script's lines that mark where a start or a stop begins and ends.
bool isMarker(const QString& line) {
    return line.startsWith(QStringLiteral("Starting the machines set to start at boot")) ||
           line.startsWith(QStringLiteral("Stopping the machines, every user")) ||
           line.startsWith(QStringLiteral("Every user's start has ended")) ||
           line.startsWith(QStringLiteral("Every user's stop has ended"));
}

// What systemd itself logs about the unit: its result and what it killed.
// True when the line is systemd's (whether or not it tells anything).
bool systemdLine(const QString& line, const QString& unit, BootLog::LastBoot& boot) {
    static const QRegularExpression failed(QStringLiteral("^Failed with result '(.*)'\\.$"));
    static const QRegularExpression killing(
        QStringLiteral("^Killing process (\\d+ \\(.*\\)) with signal SIGKILL\\.$"));
    // Its "Starting <description>..." and "Stopped <description>." lines.
    if (line.endsWith(QStringLiteral("(Bramblet)...")) ||
        line.endsWith(QStringLiteral("(Bramblet).")))
        return true;
    if (unit.isEmpty() || !line.startsWith(unit + QStringLiteral(": ")))
        return false;
    const QString text = line.mid(unit.size() + 2);
    if (const auto f = failed.match(text); f.hasMatch())
        boot.unitFailure = f.captured(1);
    else if (const auto k = killing.match(text); k.hasMatch())
        boot.killed << k.captured(1);
    return true;
}

// The unit's journal entries of one boot ("-1" the previous, "0" this one), read
// as JSON from journalctl run directly (no shell), bounded in time and size: the
// messages in order. Nothing when journalctl cannot be run.
std::optional<QStringList> journalEntries(const QString& boot, const QString& unit) {
    const ToolOutcome read =
        runChild(QByteArrayLiteral("/usr/bin/journalctl"),
                 {QByteArrayLiteral("-q"), QByteArrayLiteral("-b"), boot.toUtf8(),
                  QByteArrayLiteral("-o"), QByteArrayLiteral("json"),
                  QByteArrayLiteral("--no-pager"), QByteArrayLiteral("-u"), unit.toUtf8()},
                 120);
    if (!read.started || read.timedOutAfter != 0 || read.overflowedAt != 0)
        return std::nullopt;
    QStringList lines;
    for (const QString& entry : read.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject fields = QJsonDocument::fromJson(entry.toUtf8()).object();
        // A message the journal keeps as bytes (not UTF-8) is an array of numbers.
        const QJsonValue message = fields.value(QStringLiteral("MESSAGE"));
        if (message.isString())
            lines << message.toString();
    }
    return lines;
}

// The release log's prefix: the time since VBoxAutostart started, the thread.
const QRegularExpression logPrefix(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{6} \\S+\\s+"));
const QString errorPrefix = QStringLiteral("VBoxAutostart: error: ");

// VirtualBox's banner and the release log's own header: nothing about machines.
bool isBoilerplate(const QString& text) {
    static const QStringList starts{
        QStringLiteral("Oracle VM VirtualBox Autostart Service"),
        QStringLiteral("Oracle VirtualBox Autostart Service"),
        QStringLiteral("Copyright (C)"),
        QStringLiteral("VirtualBox Autostart "),
        QStringLiteral("Log opened "),
        QStringLiteral("Build Type:"),
        QStringLiteral("OS Product:"),
        QStringLiteral("OS Release:"),
        QStringLiteral("OS Version:"),
        QStringLiteral("OS Service Pack:"),
        QStringLiteral("DMI Product"),
        QStringLiteral("Firmware type:"),
        QStringLiteral("Secure Boot:"),
        QStringLiteral("Host RAM:"),
        QStringLiteral("Executable:"),
        QStringLiteral("Process ID:"),
        QStringLiteral("Package type:"),
        QStringLiteral("Setting up ..."),
        QStringLiteral("Shutting down ..."),
    };
    for (const QString& start : starts)
        if (text.startsWith(start))
            return true;
    return false;
}

// One of VBoxAutostart's lines for the user.
void readToolLine(BootLog::UserOutcome& outcome, const QString& raw) {
    static const QRegularExpression started(
        QStringLiteral("^Machine '(.*)' has been successfully started\\.$"));
    // Messages of the release log that tell a failure or a machine left as it was.
    static const QStringList logProblems{
        QStringLiteral("Enumerating virtual machines failed"),
        QStringLiteral("'startup_delay' must be an unsigned number"),
        QStringLiteral("did not power off via ACPI within time"),
        QStringLiteral("Powering off machine"),
    };
    QString text = raw;
    text.remove(logPrefix);
    if (text.trimmed().isEmpty() || isBoilerplate(text))
        return;
    outcome.lines << text;
    if (const auto s = started.match(text); s.hasMatch())
        outcome.started << s.captured(1);
    if (text.startsWith(errorPrefix)) {
        const QString message = text.mid(errorPrefix.size());
        if (message == QLatin1String("User is not allowed to autostart VMs"))
            outcome.denied = true;
        else if (!message.startsWith(QStringLiteral("Details: ")) &&
                 !message.startsWith(QStringLiteral("Context: ")))
            outcome.problems << message;
        return;
    }
    for (const QString& problem : logProblems)
        if (text.contains(problem))
            outcome.problems << text;
}

} // namespace

namespace BootLog {

QString sandboxLogFile(const QString& root) {
    return root + sandboxLog;
}

bool LastBoot::allStarted() const {
    for (const UserOutcome& user : users)
        if (!user.ok && !user.denied)
            return false;
    return !users.isEmpty();
}

LastBoot parse(const QStringList& lines, const QString& unit) {
    // The script's own lines end in the token of its run; the first line of a
    // start or a stop gives it. VirtualBox's lines, quoted as "USER: ...", can
    // say anything a machine name holds, but never end an outcome line.
    static const QRegularExpression done(
        QStringLiteral("^(Started|Stopped) the machines of (.+) \\[run ([0-9a-f]+)\\]$"));
    static const QRegularExpression failed(
        QStringLiteral("^(Starting|Stopping) the machines of (.+) failed \\(status \\d+[^)]*\\) "
                       "\\[run ([0-9a-f]+)\\]$"));
    static const QRegularExpression runToken(QStringLiteral(" \\[run ([0-9a-f]+)\\]$"));
    static const QRegularExpression began(
        QStringLiteral("^The (start|stop) of the machines of (.+) began \\[run ([0-9a-f]+)\\]$"));
    // The users whose part began, at the start and at the shutdown.
    QStringList beganStarts;
    QStringList beganStops;
    // The boot's own start, and the last stop (the shutdown's): a restart of the
    // unit later in the boot stops and starts again, and is passed over.
    enum class Phase { Start, Stop, Restart } phase = Phase::Start;
    LastBoot boot;
    bool startSeen = false;
    QString token; // of the run the lines belong to; none before its first line
    for (const QString& line : lines) {
        if (systemdLine(line, unit, boot))
            continue;
        if (isMarker(line)) {
            const bool starting =
                line.startsWith(QStringLiteral("Starting the machines set to start at boot"));
            const bool stopping =
                line.startsWith(QStringLiteral("Stopping the machines, every user"));
            if (starting || stopping)
                token = runToken.match(line).captured(1);
            if (starting) {
                phase = startSeen || boot.stopped ? Phase::Restart : Phase::Start;
                startSeen = true;
            } else if (stopping) {
                phase = Phase::Stop;
                boot.stopped = true;
                boot.stops.clear();
                boot.stopOther.clear();
                beganStops.clear();
            }
            continue;
        }
        if (const auto b = began.match(line);
            b.hasMatch() && !token.isEmpty() && b.captured(3) == token) {
            if (phase == Phase::Start && b.captured(1) == QLatin1String("start"))
                beganStarts << b.captured(2);
            else if (phase == Phase::Stop && b.captured(1) == QLatin1String("stop"))
                beganStops << b.captured(2);
            continue;
        }
        const auto d = done.match(line);
        const auto f = d.hasMatch() ? d : failed.match(line);
        if (f.hasMatch() && !token.isEmpty() && f.captured(3) == token) {
            const bool stop = f.captured(1).startsWith(QStringLiteral("Stop"));
            if (stop != (phase == Phase::Stop))
                continue; // not the run the token is of
            if (phase == Phase::Restart)
                continue;
            UserOutcome& outcome = outcomeOf(stop ? boot.stops : boot.users, f.captured(2));
            outcome.ok = d.hasMatch();
            outcome.outcome = line.chopped(f.captured(3).size() + 7); // without " [run TOKEN]"
            continue;
        }
        if (phase == Phase::Restart)
            continue;
        // "<user>: <VBoxAutostart's line>" follows the user's outcome line.
        QList<UserOutcome>& users = phase == Phase::Stop ? boot.stops : boot.users;
        bool mine = false;
        for (UserOutcome& outcome : users)
            if (line.startsWith(outcome.user + QStringLiteral(": "))) {
                const QString text = line.mid(outcome.user.size() + 2);
                // The script's own line about a machine its stop left running.
                if (!token.isEmpty() && text.endsWith(QStringLiteral(" [run %1]").arg(token)) &&
                    text.contains(QStringLiteral("could not be stopped")))
                    boot.killed << line;
                readToolLine(outcome, text);
                mine = true;
                break;
            }
        if (!mine && !line.trimmed().isEmpty())
            (phase == Phase::Stop ? boot.stopOther : boot.other) << line;
    }
    // A user whose part began and never said how it ended was not told.
    for (const auto& [began, list] :
         {std::pair{&beganStarts, &boot.users}, std::pair{&beganStops, &boot.stops}})
        for (const QString& user : *began) {
            bool told = false;
            for (const UserOutcome& outcome : std::as_const(*list))
                told = told || outcome.user == user;
            if (!told) {
                UserOutcome& outcome = outcomeOf(*list, user);
                outcome.outcome = QStringLiteral("not told: the machines of %1 were never said "
                                                 "to be %2")
                                      .arg(user, list == &boot.users ? QStringLiteral("started")
                                                                     : QStringLiteral("stopped"));
                outcome.problems << QStringLiteral(
                    "not told: the part of the boot service for this user ended without an "
                    "outcome (it was ended, or its unit could not run)");
            }
        }
    for (QList<UserOutcome>* list : {&boot.users, &boot.stops})
        for (UserOutcome& outcome : *list) {
            // VirtualBox refuses a user with status 1 before it reads any
            // machine: a run the script saw succeed was not refused, whatever
            // its lines say.
            if (outcome.ok)
                outcome.denied = false;
            if (outcome.ok && !outcome.problems.isEmpty())
                outcome.ok = false; // VBoxAutostart's status is 0 after a failed start
            if (!outcome.ok && !outcome.denied && outcome.problems.isEmpty())
                outcome.problems << QStringLiteral(
                    "VBoxAutostart gave no reason; it fails without one when it cannot read the "
                    "configuration file ('bramblet-cli doctor' checks it)");
        }
    return boot;
}

std::optional<LastBoot> readLastBoot(QString& error) {
    QStringList lines;
    QString source;
    if (SystemPaths::isSandboxed()) {
        source = SystemPaths::resolve(sandboxLog);
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("no boot log at %1: the boot service has not run since it was "
                                   "installed")
                        .arg(source);
            return std::nullopt;
        }
        lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    } else if (QSysInfo::kernelType() == QLatin1String("linux")) {
        // The last boot that ended: its start, its shutdown and the unit's result.
        // Without anything of the unit there, this boot so far.
        std::optional<QStringList> previous = journalEntries(QStringLiteral("-1"), linuxUnit);
        if (!previous) {
            error = QStringLiteral("journalctl could not be run");
            return std::nullopt;
        }
        lines = *previous;
        source = QStringLiteral("the journal of %1 of the previous boot and its shutdown")
                     .arg(linuxUnit);
        if (lines.isEmpty()) {
            lines = journalEntries(QStringLiteral("0"), linuxUnit).value_or(QStringList());
            source = QStringLiteral("the journal of %1 since this boot (nothing of it in an "
                                    "earlier boot)")
                         .arg(linuxUnit);
        }
    } else {
        source = QStringLiteral("the system log since the last boot");
        const QString text = syscmd(QStringLiteral(
            "/usr/bin/log show --last boot --style compact --predicate 'process == \"logger\"'"));
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const qsizetype tag = line.indexOf(logTag);
            if (tag >= 0)
                lines << line.mid(tag + logTag.size());
        }
    }
    LastBoot boot = parse(lines, linuxUnit);
    boot.source = source;
    if (boot.users.isEmpty() && boot.other.isEmpty() && boot.stops.isEmpty() &&
        boot.unitFailure.isEmpty()) {
        error = QStringLiteral("nothing from the boot service in %1").arg(source);
        return std::nullopt;
    }
    return boot;
}

} // namespace BootLog
