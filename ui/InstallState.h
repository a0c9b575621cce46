// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

class AutostartConfig;

// Whether the boot service is installed, as the line by the install buttons
// says it.
enum class InstallState {
    NotInstalled,
    Installed,
    // Some of it is missing, or its configuration no longer says what the
    // stored policy says: an install brings it up to date.
    OutOfDate,
};

// Looks at the installed pieces and the installed configuration (a small
// file anyone may read): no rights needed, cheap enough for every refresh.
InstallState installState(const AutostartConfig& config);

// "Installed", "Not installed" or "Installed, out of date".
QString installStateText(InstallState state);
