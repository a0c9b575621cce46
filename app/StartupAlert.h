// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Shows an application-modal alert with one button and waits until it is
// dismissed. The alert's texts also go to standard error, so that someone who
// started Bramblet from a terminal (or a script, or a test) sees why it stopped.
//
// BRAMBLET_DISMISS_ALERTS=1 dismisses the alert as soon as it is shown, for
// unattended runs; it is honoured only inside a sandbox root, never against
// the real system.
void runStartupAlert(const QString& message, const QString& informative, const QString& button);
