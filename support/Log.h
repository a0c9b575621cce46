// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace Logger {
// Name of the log that records every command the program runs and its output.
extern const QString TMP_LOG;

// The per-user folder that holds the log files.
QString logFolder();
} // namespace Logger

// Appends one timestamped line to the named log file in the log folder, even for
// an empty message. Line breaks inside the message are written as "\n" so that
// every call stays one line. Nothing is reported back. A symbolic link or
// anything but a plain file at the log's path is never written through (told
// once on standard error).
void log(const QString& message, const QString& file);
