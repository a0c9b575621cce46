// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// The application's version text for display.
QString appVersionName();

// The copyright and licence lines that follow the version in --version.
QString appLicenceNotice();

// Relaunches the application from its real location when the system runs it
// from a translocated copy. Linux never translocates, so this returns at once.
void relaunchTranslocated();

// The text shown to the administrator for an English text, through the
// application's translations; the English text itself when none exists.
QString localized(const char* englishText);
