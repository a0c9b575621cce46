// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the boot service's start script logged at the last boot: one line per
// user ("Started the machines of alice", "Starting the machines of bob failed
// (status 1)") and VBoxAutostart's own lines for that user ("alice: ..."), as
// VirtualBox writes them: errors as "VBoxAutostart: error: ...", the rest
// through its release log, each line after a "00:00:01.234567 main     "
// prefix, and the machines it started ("Machine 'NAME' has been successfully
// started.") only when run with --verbose. VBoxAutostart exits 0 even when a
// machine failed to start, so its error lines, not its status, tell a failure.
// Written to the system log on macOS, the journal on Linux, and inside a
// sandbox root to a file beneath it.
namespace BootLog {

// The file that stands for the system log inside the sandbox root.
QString sandboxLogFile(const QString& root);

// One user's outcome at the last boot.
struct UserOutcome {
    QString user;
    bool ok = false;      // the run succeeded and VBoxAutostart reported no error
    bool denied = false;  // the policy does not allow the user: nothing to start
    QString outcome;      // the script's line about the user
    QStringList lines;    // VBoxAutostart's lines for the user, without the log prefix
    QStringList started;  // machines VBoxAutostart says it started
    QStringList problems; // its errors and warnings, or why it failed without one
};

struct LastBoot {
    QString source;           // where the lines were read
    QList<UserOutcome> users; // at the start, in the order they were logged
    QStringList other;        // lines about no single user (volumes, missing pieces)
    bool stopped = false;     // the shutdown's lines are there
    QList<UserOutcome> stops; // at the shutdown
    QStringList stopOther;
    QString unitFailure; // systemd's result when it failed the unit; empty when it did not
    QStringList killed;  // processes systemd killed, machines the stop could not stop

    // Every user's run succeeded or was refused by the policy.
    bool allStarted() const;
    // All started, the unit did not fail and nothing was killed.
    bool clean() const { return allStarted() && unitFailure.isEmpty() && killed.isEmpty(); }
};

// Splits the log lines of one boot into per-user outcomes at the start and at
// the shutdown, and what systemd said of the unit (`unit`, its name).
LastBoot parse(const QStringList& lines, const QString& unit = QString());

// Reads the last completed boot's lines from the log (on Linux the previous
// boot in the journal, else the current one); nothing (and `error` set) when
// it cannot be read.
std::optional<LastBoot> readLastBoot(QString& error);

} // namespace BootLog
