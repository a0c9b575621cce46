// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

// Measures a Qt program from inside: when its first window was first painted
// (counted from the launch time the benchmark script gives), and how long its
// event loop stalled: a precise timer fires every kIntervalMs, and a gap
// longer than that is time the loop spent elsewhere. The processor time the
// thread used within each gap tells its own work from waiting for a processor
// on a loaded machine. Writes "key value" lines
// to the report file and quits the program when the driver says it is done.
//
// Made when the application object is made, when BENCH_REPORT names the
// report file. BENCH_LAUNCHED is the launch time in seconds since the epoch
// (bash's $EPOCHREALTIME); BENCH_SECONDS the length of the stall measurement.
class EventLoopProbe : public QObject {
public:
    static constexpr int kIntervalMs = 4;

    EventLoopProbe(QString reportPath, double launchedSeconds, double measureSeconds);

    // Called on every tick of the probe's timer, for the driver's checks.
    void setTick(std::function<void()> tick) { m_tick = std::move(tick); }

    bool painted() const { return m_paintedMs >= 0; }
    double msSinceLaunch() const;
    double measureSeconds() const { return m_measureSeconds; }

    // The stall measurement: from now on every gap counts. stopMeasuring
    // reports the longest stall, the most processor time the thread used
    // within one gap, how many stalls there were over 16 and 50 ms, and when
    // the first of those over 16 ms came (with that processor time).
    void startMeasuring();
    bool isMeasuring() const { return m_measuring; }
    double measuredSeconds() const;
    void stopMeasuring();

    void report(const QString& key, const QString& value);
    void report(const QString& key, double value);
    void report(const QString& key, int value) { report(key, QString::number(value)); }
    // Writes the report and quits the program with `status` as the result.
    void finish(int status);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tick();

    QString m_reportPath;
    double m_launchedSeconds;
    double m_measureSeconds;
    double m_paintedMs = -1;
    bool m_paintSeen = false;
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    QElapsedTimer m_sinceStart;
    bool m_measuring = false;
    double m_longestGapMs = 0;
    double m_longestBusyMs = 0; // the most processor time used within one gap
    double m_cpuAtTick = 0;
    int m_over16 = 0;
    int m_over50 = 0;
    QStringList m_stalls; // the first stalls over 16 ms: "at_s:ms"

    std::function<void()> m_tick;
    QStringList m_lines;
    bool m_finished = false;
};

// The program's own part: what to do once the probe runs (select a machine,
// press Install, or nothing for the bare window). Each benchmark program
// defines it.
void driveWindow(EventLoopProbe& probe);
