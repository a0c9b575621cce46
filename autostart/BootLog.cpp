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

BootLog::UserOutcome& outcomeOf(BootLog::LastBoot& boot, const QString& user) {
    for (BootLog::UserOutcome& outcome : boot.users)
        if (outcome.user == user)
            return outcome;
    boot.users.append(BootLog::UserOutcome{user, false, false, {}, {}, {}});
    return boot.users.last();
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

LastBoot parse(const QStringList& lines) {
    static const QRegularExpression done(
        QStringLiteral("^(?:Started|Stopped) the machines of (.+)$"));
    static const QRegularExpression failed(
        QStringLiteral("^(?:Starting|Stopping) the machines of (.+) failed \\(status \\d+\\)$"));
    static const QRegularExpression started(
        QStringLiteral("^VM '(.*)' has been successfully started\\.$"));
    LastBoot boot;
    QStringList users;
    for (const QString& line : lines) {
        if (const auto m = done.match(line); m.hasMatch()) {
            UserOutcome& outcome = outcomeOf(boot, m.captured(1));
            outcome.ok = true;
            outcome.outcome = line;
        } else if (const auto f = failed.match(line); f.hasMatch()) {
            UserOutcome& outcome = outcomeOf(boot, f.captured(1));
            outcome.ok = false;
            outcome.outcome = line;
        } else {
            // "<user>: <VBoxAutostart's line>" follows the user's outcome line.
            bool mine = false;
            for (UserOutcome& outcome : boot.users)
                if (line.startsWith(outcome.user + QStringLiteral(": "))) {
                    const QString text = line.mid(outcome.user.size() + 2);
                    outcome.lines << text;
                    if (const auto s = started.match(text); s.hasMatch())
                        outcome.started << s.captured(1);
                    if (text.endsWith(QStringLiteral("User is not allowed to autostart VMs")))
                        outcome.denied = true;
                    mine = true;
                    break;
                }
            if (!mine && !line.trimmed().isEmpty())
                boot.other << line;
        }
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
        source = QStringLiteral("the journal of %1 since the last boot").arg(linuxUnit);
        lines = syscmd(QStringLiteral("journalctl -b -o cat --no-pager -u ") + linuxUnit)
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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
    LastBoot boot = parse(lines);
    boot.source = source;
    if (boot.users.isEmpty() && boot.other.isEmpty()) {
        error = QStringLiteral("nothing from the boot service in %1").arg(source);
        return std::nullopt;
    }
    return boot;
}

} // namespace BootLog
