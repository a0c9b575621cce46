// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

// How long the boot service lets one user's start run, and the machine start
// delays it may not wait out. VirtualBox keeps a machine's delay as a 32-bit
// count of seconds (IMachine::autostartDelay, a ULONG) and sleeps it in full.
namespace StartDelay {

// VirtualBox's largest delay.
constexpr qint64 virtualBoxMax = 4294967295LL;
// A delay past an hour is named: it can hold the user's start up past the bound.
constexpr qint64 longDelay = 3600;
// Seconds the start script gives each user's VBoxAutostart --start (its
// BRAMBLET_START_WAIT default): the user's startup delay and a machine's, an
// hour each at most, and half an hour for the starts themselves.
constexpr qint64 userStartBound = 9000;

// Why a machine with this start delay may not start at boot; empty when it will
// be waited for.
QString warning(qint64 seconds);

} // namespace StartDelay
