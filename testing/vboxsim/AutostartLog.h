// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Where VBoxAutostart's messages go. Errors about its own command line and
// policy go to standard error as "VBoxAutostart: error: ..." (printError). All
// else goes through VirtualBox's release log, which VBoxAutostart opens on
// standard output only after it read the configuration and allowed the user:
// messages before that are lost, and every line carries the log's prefix of
// the time since the start and the thread name ("00:00:01.234567 main     ").
namespace AutostartLog {

// -v given this many times; verbose messages are dropped without it.
void setVerbosity(int level);

// Opens the release log on standard output with the header lines VirtualBox
// writes first.
void open();

// One message as VirtualBox passes it, its own line breaks included: a message
// without a final "\n" leaves the next one to continue its line.
void error(const QString& message);
void warning(const QString& message);
void verbose(const QString& message);

// The text a "%s" conversion of the machine name prints in VirtualBox, which
// passes it a UTF-16 string: its bytes up to the first zero byte, so for most
// names only the first letter.
QString narrowedName(const QString& name);

// VirtualBox's progress line on standard error, for a completed operation.
void progressDone();

// Sleeps the given seconds, compressed by $VBOXSIM_TIME_FACTOR (default 1).
void waitSeconds(double seconds);

} // namespace AutostartLog
