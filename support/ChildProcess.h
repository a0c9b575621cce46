// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/ToolOutcome.h"

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <functional>
#include <sys/types.h>
#include <vector>

// A started child: its process id and the reading ends of its two output
// pipes (-1 when not connected).
struct ChildProcess {
    // Set before starting: the descriptor the child reads as its standard
    // input (-1: /dev/null). The caller keeps and closes it.
    int inputFd = -1;
    pid_t pid = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
};

// Starts `program` (argv[0] is the program itself, then `arguments`) with
// standard input from child.inputFd (or /dev/null) and standard output and standard error each
// on a pipe of its own, as the leader of a new process group, so that a run
// past its time limit can be ended with everything it started. `extraEnvironment`
// ("NAME=value" entries) replaces same-named entries of ours. False when it
// could not be started; then nothing is left open.
// Our environment with `extra` ("NAME=value" entries) replacing same-named ones.
std::vector<QByteArray> environmentWith(const QList<QByteArray>& extra);

bool spawnChild(const QByteArray& program, const QList<QByteArray>& arguments, ChildProcess& child,
                const QList<QByteArray>& extraEnvironment = {});

// The most standard output a run may print: past it the run is ended (its
// process group killed) and fails, so a flood never fills our memory.
constexpr qint64 kChildOutputCap = 32 * 1024 * 1024;
// Standard error kept for the message; the rest is read and dropped.
constexpr qint64 kChildErrorKept = 16 * 1024 * 1024;

// Reads both pipes until the child closes them and reaps it. With a positive
// `timeoutSeconds`, a child still running at the limit has its process group
// ended (SIGTERM, then SIGKILL shortly after) and the outcome says so. A child
// printing more than `outputCap` bytes has its process group killed at once,
// its output dropped, and the outcome says so. Every chunk of standard output
// (within the cap) is handed to `onOutput` as it arrives, when given. Closes
// the descriptors; the outcome counts as started.
ToolOutcome collectChild(ChildProcess& child, int timeoutSeconds,
                         const std::function<void(const char*, std::size_t)>& onOutput = {},
                         qint64 outputCap = kChildOutputCap);

// Runs the program to its end with collectChild; not started when spawnChild fails.
ToolOutcome runChild(const QByteArray& program, const QList<QByteArray>& arguments,
                     int timeoutSeconds);
