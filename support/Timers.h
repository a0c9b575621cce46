// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// A named repeating timer on the main thread, idle until started. After stop
// the action no longer runs.
class Repeater {
public:
    explicit Repeater(const QString& label);

    const QString& label() const { return m_label; }
    void start(double intervalSeconds, std::function<void()> action);
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

private:
    QString m_label;
    QTimer m_timer;
    std::function<void()> m_action;
};

// The process-wide master timer: started at launch and stopped at termination.
class MasterTimer {
public:
    static MasterTimer& shared();
    void start();
    void stop();
    bool isRunning() const { return m_running; }

private:
    MasterTimer() = default;
    bool m_running = false;
};
