#include "autostart/BootLog.h"

#include "support/Shell.h"
#include "support/SystemPaths.h"

#include <QFile>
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
    users.append(BootLog::UserOutcome{user, false, false, {}, {}, {}});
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
    static const QRegularExpression done(
        QStringLiteral("^(Started|Stopped) the machines of (.+)$"));
    static const QRegularExpression failed(
        QStringLiteral("^(Starting|Stopping) the machines of (.+) failed \\(status \\d+[^)]*\\)$"));
    static const QRegularExpression started(
        QStringLiteral("^VM '(.*)' has been successfully started\\.$"));
    // The boot's own start, and the last stop (the shutdown's): a restart of the
    // unit later in the boot stops and starts again, and is passed over.
    enum class Phase { Start, Stop, Restart } phase = Phase::Start;
    LastBoot boot;
    bool startSeen = false;
    for (const QString& line : lines) {
        if (systemdLine(line, unit, boot))
            continue;
        if (line.startsWith(QStringLiteral("Starting the machines set to start at boot"))) {
            phase = startSeen || boot.stopped ? Phase::Restart : Phase::Start;
            startSeen = true;
        } else if (line.startsWith(QStringLiteral("Stopping the machines, every user"))) {
            phase = Phase::Stop;
            boot.stopped = true;
            boot.stops.clear();
            boot.stopOther.clear();
        }
        if (isMarker(line))
            continue;
        const auto d = done.match(line);
        const auto f = d.hasMatch() ? d : failed.match(line);
        if (f.hasMatch()) {
            const bool stop = f.captured(1).startsWith(QStringLiteral("Stop"));
            if (stop && phase != Phase::Stop) { // a log without the markers
                phase = Phase::Stop;
                boot.stopped = true;
            } else if (!stop && phase == Phase::Stop) {
                phase = Phase::Restart;
            }
            if (phase == Phase::Restart)
                continue;
            UserOutcome& outcome = outcomeOf(stop ? boot.stops : boot.users, f.captured(2));
            outcome.ok = d.hasMatch();
            outcome.outcome = line;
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
                outcome.lines << text;
                if (const auto s = started.match(text); s.hasMatch())
                    outcome.started << s.captured(1);
                if (text.endsWith(QStringLiteral("User is not allowed to autostart VMs")))
                    outcome.denied = true;
                if (text.contains(QStringLiteral("could not be stopped")))
                    boot.killed << line;
                mine = true;
                break;
            }
        if (!mine && !line.trimmed().isEmpty())
            (phase == Phase::Stop ? boot.stopOther : boot.other) << line;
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
        // Without one in the journal (kept in memory only), this boot so far.
        for (const QString& boot : {QStringLiteral("-1"), QStringLiteral("0")}) {
            lines = syscmd(QStringLiteral("journalctl -q -b %1 -o cat --no-pager -u %2 2>/dev/null")
                               .arg(boot, linuxUnit))
                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            source = boot == QLatin1String("0")
                         ? QStringLiteral("the journal of %1 since this boot (no earlier boot "
                                          "in the journal)")
                               .arg(linuxUnit)
                         : QStringLiteral("the journal of %1 of the previous boot and its "
                                          "shutdown")
                               .arg(linuxUnit);
            if (!lines.isEmpty())
                break;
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
