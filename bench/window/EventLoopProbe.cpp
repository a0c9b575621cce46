// SPDX-License-Identifier: GPL-3.0-or-later

#include "EventLoopProbe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

// The processor time this thread has used.
double threadCpuMs() {
    // Only this thread's processor time. 2 s plus 500,000,000 ns gives 2500 ms.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

} // namespace

EventLoopProbe::EventLoopProbe(QString reportPath, double launchedSeconds, double measureSeconds)
    : m_reportPath(std::move(reportPath)), m_launchedSeconds(launchedSeconds),
      m_measureSeconds(measureSeconds) {
    // An application-wide filter sees the paint events of every widget, whichever window paints
    // first.
    qApp->installEventFilter(this);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_timer.start();
    // Started together with the timer, so the first gap is measured from construction.
    m_sinceTick.start();
    // Up to here: loading the program and making the application object.
    report(QStringLiteral("application_ms"), msSinceLaunch());
}

double EventLoopProbe::msSinceLaunch() const {
    // Both sides are in milliseconds. A launch at 100.5 s read at 100,750 ms gives 250 ms.
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) - m_launchedSeconds * 1000.0;
}

bool EventLoopProbe::eventFilter(QObject* watched, QEvent* event) {
    // The first paint of a window: once its painting and flushing are done
    // (they run within one event), a zero timer fires.
    if (!m_paintSeen && event->type() == QEvent::Paint && watched->isWidgetType()) {
        // Set at once, so later paints that come before the zero timer fires schedule no second
        // report.
        m_paintSeen = true;
        // The zero timer fires only after the current paint event returns, so first_paint_ms
        // includes the flush. painted() turns true only here, and the filter is then removed.
        QTimer::singleShot(0, this, [this] {
            m_paintedMs = msSinceLaunch();
            report(QStringLiteral("first_paint_ms"), m_paintedMs);
            qApp->removeEventFilter(this);
        });
    }
    // Events pass on unchanged; the probe only watches.
    return QObject::eventFilter(watched, event);
}

void EventLoopProbe::tick() {
    const double gapMs = static_cast<double>(m_sinceTick.nsecsElapsed()) / 1e6;
    // Restarted before the driver's callback runs, so the driver's own work falls into the next
    // gap.
    m_sinceTick.restart();
    const double cpuMs = threadCpuMs();
    // The thread's processor time since the last tick. On the first tick m_cpuAtTick is 0, so this
    // spans the thread's whole life, but it only counts while measuring.
    const double busyMs = cpuMs - m_cpuAtTick;
    m_cpuAtTick = cpuMs;
    if (m_measuring) {
        // A 25 ms gap gives a 21 ms stall: it counts over 16 ms but not over 50 ms.
        const double stallMs = gapMs - kIntervalMs;
        m_longestGapMs = qMax(m_longestGapMs, stallMs);
        m_longestBusyMs = qMax(m_longestBusyMs, busyMs);
        m_over16 += stallMs > 16;
        m_over50 += stallMs > 50;
        // At most 40 entries, such as "1.25s:21ms(3)": when it came, the stall, and the processor
        // time used.
        if (stallMs > 16 && m_stalls.size() < 40)
            m_stalls << QStringLiteral("%1s:%2ms(%3)")
                            .arg(measuredSeconds(), 0, 'f', 2)
                            .arg(stallMs, 0, 'f', 0)
                            .arg(busyMs, 0, 'f', 0);
    }
    // What the driver does here (a click, a selection) runs the window's own
    // code on this thread: it counts in the next gap.
    if (m_tick && !m_finished)
        m_tick();
}

void EventLoopProbe::startMeasuring() {
    // Every counter is reset, so a second start begins from zero.
    m_measuring = true;
    m_longestGapMs = 0;
    m_over16 = m_over50 = 0;
    m_longestBusyMs = 0;
    m_stalls.clear();
    m_sinceStart.start();
}

double EventLoopProbe::measuredSeconds() const {
    return m_measuring ? static_cast<double>(m_sinceStart.elapsed()) / 1000.0 : 0.0;
}

void EventLoopProbe::stopMeasuring() {
    // Must come before m_measuring is cleared, because measuredSeconds returns 0 once it is.
    report(QStringLiteral("measured_s"), measuredSeconds());
    m_measuring = false;
    report(QStringLiteral("longest_stall_ms"), m_longestGapMs);
    report(QStringLiteral("longest_busy_ms"), m_longestBusyMs);
    report(QStringLiteral("stalls_over_16ms"), m_over16);
    report(QStringLiteral("stalls_over_50ms"), m_over50);
    report(QStringLiteral("stalls"), m_stalls.join(QLatin1Char(' ')));
}

void EventLoopProbe::report(const QString& key, const QString& value) {
    // Lines build up in memory; only finish writes them out.
    m_lines << key + QLatin1Char(' ') + value;
}

void EventLoopProbe::report(const QString& key, double value) {
    report(key, QString::number(value, 'f', 2));
}

void EventLoopProbe::finish(int status) {
    // Only the first call writes the file and sets the exit status. A failed write is just
    // printed, and the program still exits with status.
    if (m_finished)
        return;
    m_finished = true;
    QFile file(m_reportPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write((m_lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0)
        std::fprintf(stderr, "probe: cannot write %s\n", qPrintable(m_reportPath));
    file.close();
    QCoreApplication::exit(status);
}

namespace {

void startProbe() {
    // Without BENCH_REPORT no probe is made, and the program runs unmeasured. A missing
    // BENCH_LAUNCHED or BENCH_SECONDS reads as 0.
    const QString path = qEnvironmentVariable("BENCH_REPORT");
    if (path.isEmpty())
        return;
    const double launched = qEnvironmentVariable("BENCH_LAUNCHED").toDouble();
    const double seconds = qEnvironmentVariable("BENCH_SECONDS").toDouble();
    auto* probe = new EventLoopProbe(path, launched, seconds);
    // Parented to the application object, so it is deleted together with it.
    probe->setParent(qApp);
    driveWindow(*probe);
}

} // namespace

// Runs startProbe as the QCoreApplication is constructed, before main creates its window.
Q_COREAPP_STARTUP_FUNCTION(startProbe)
