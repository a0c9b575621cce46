// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/BrambletWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

// Lets the window's background reads arrive and be applied, as the event loop
// would while the administrator waits.
inline void settle(BrambletWindow& window) {
    const QDeadlineTimer deadline(30000);
    while (window.isReading() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
