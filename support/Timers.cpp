// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/Timers.h"

#include <cmath>

Repeater::Repeater(const QString& label) : m_label(label) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // Run a copy: an action that stops or restarts its repeater would
        // otherwise destroy itself, captures and all, while it still runs.
        if (const std::function<void()> action = m_action)
            action();
    });
}

void Repeater::start(double intervalSeconds, std::function<void()> action) {
    m_action = std::move(action);
    m_timer.start(static_cast<int>(std::lround(intervalSeconds * 1000.0)));
}

void Repeater::stop() {
    m_timer.stop();
    m_action = nullptr;
}

MasterTimer& MasterTimer::shared() {
    static MasterTimer instance;
    return instance;
}

void MasterTimer::start() { m_running = true; }

void MasterTimer::stop() { m_running = false; }
