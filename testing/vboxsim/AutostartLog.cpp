// SPDX-License-Identifier: GPL-3.0-or-later

#include "AutostartLog.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cstdio>

#include <unistd.h>

namespace {

// Shared by every log call in the process. It holds the -v count, whether open() has run (write()
// drops everything until then), whether the next character starts a line and so needs the prefix,
// and the clock the prefix reads.
struct State {
    int verbosity = 0;
    bool open = false;
    bool atLineStart = true;
    QElapsedTimer sinceStart;
};

// Built once, on the first call from any function here; the timer starts then, so prefixes count
// from that first use.
State& state() {
    static State s = [] {
        State initial;
        initial.sinceStart.start();
        return initial;
    }();
    return s;
}

// RTLOGFLAGS_PREFIX_TIME_PROG, then RTLOGFLAGS_PREFIX_THREAD: the thread name
// padded to eight characters and a blank.
QString prefix() {
    // Whole microseconds since the timer started, split into hours, minutes, seconds and
    // microseconds. For example, 3723.5 s gives 3723500000 µs, printed "01:02:03.500000".
    const qint64 us = state().sinceStart.nsecsElapsed() / 1000;
    return QStringLiteral("%1:%2:%3.%4 main     ")
        .arg(us / 3600000000, 2, 10, QLatin1Char('0'))
        .arg(us / 60000000 % 60, 2, 10, QLatin1Char('0'))
        .arg(us / 1000000 % 60, 2, 10, QLatin1Char('0'))
        .arg(us % 1000000, 6, 10, QLatin1Char('0'));
}

void write(const QString& message) {
    State& s = state();
    if (!s.open)
        return;
    QString text;
    // The prefix is added lazily, before the first character of each line. A message without a
    // final newline leaves atLineStart false, so the next message continues that line unprefixed.
    // An empty message writes nothing and changes no state.
    for (const QChar c : message) {
        if (s.atLineStart) {
            text += prefix();
            s.atLineStart = false;
        }
        text += c;
        if (c == QLatin1Char('\n'))
            s.atLineStart = true;
    }
    const QByteArray bytes = text.toUtf8();
    // Flushed after every message so the text is out at once, even while waitSeconds sleeps
    // afterwards.
    fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    fflush(stdout);
}

} // namespace

namespace AutostartLog {

void setVerbosity(int level) {
    state().verbosity = level;
}

void open() {
    // The flag is set before the header is written, because write() drops anything while the log
    // is closed.
    state().open = true;
    write(QStringLiteral("VirtualBox Autostart 7.0.14_vboxsim r161095 linux.amd64 (Jan 15 2024 "
                         "16:26:15) release log\n"));
    write(QStringLiteral("Log opened %1\n")
              .arg(QDateTime::currentDateTimeUtc().toString(
                  QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000000Z"))));
    write(QStringLiteral("Build Type: release\n"));
    write(QStringLiteral("OS Product: Linux\n"));
    write(QStringLiteral("Executable: %1\n")
              .arg(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))));
    write(QStringLiteral("Process ID: %1\n").arg(getpid()));
    write(QStringLiteral("Package type: LINUX_64BITS_GENERIC\n"));
}

void error(const QString& message) {
    write(message);
}

void warning(const QString& message) {
    write(message);
}

void verbose(const QString& message) {
    // Verbose messages need at least one -v; error and warning always pass, but all three still
    // need open().
    if (state().verbosity > 0)
        write(message);
}

// Each UTF-16 unit is split into its low then its high byte, stopping at the first zero byte, and
// the bytes are read back as Latin-1. "Web" gives 'W', then a zero high byte, so "W". An empty
// name gives an empty string.
QString narrowedName(const QString& name) {
    QByteArray bytes;
    for (const QChar c : name) {
        const char16_t unit = c.unicode();
        const char low = static_cast<char>(unit & 0xff);
        const char high = static_cast<char>(unit >> 8);
        if (low == 0)
            break;
        bytes += low;
        if (high == 0)
            break;
        bytes += high;
    }
    return QString::fromLatin1(bytes);
}

void progressDone() {
    fputs("0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...100%\n", stderr);
}

void waitSeconds(double seconds) {
    if (seconds <= 0)
        return;
    bool ok = false;
    // A factor that does not parse or is negative falls back to 1; 0 makes every wait instant. For
    // example, 10 s with factor 0.01 sleeps 100 ms, with the fraction of a millisecond dropped.
    double factor = qEnvironmentVariable("VBOXSIM_TIME_FACTOR").toDouble(&ok);
    if (!ok || factor < 0)
        factor = 1.0;
    QThread::msleep(static_cast<unsigned long>(seconds * 1000.0 * factor));
}

} // namespace AutostartLog
