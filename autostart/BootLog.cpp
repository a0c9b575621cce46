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
    boot.users.append(BootLog::UserOutcome{user, false, false, {}, {}, {}, {}});
    return boot.users.last();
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

LastBoot parse(const QStringList& lines) {
    static const QRegularExpression done(
        QStringLiteral("^(?:Started|Stopped) the machines of (.+)$"));
    static const QRegularExpression failed(
        QStringLiteral("^(?:Starting|Stopping) the machines of (.+) failed \\(status \\d+\\)$"));
    LastBoot boot;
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
                    readToolLine(outcome, line.mid(outcome.user.size() + 2));
                    mine = true;
                    break;
                }
            if (!mine && !line.trimmed().isEmpty())
                boot.other << line;
        }
    }
    for (UserOutcome& outcome : boot.users) {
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
