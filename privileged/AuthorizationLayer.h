// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "privileged/PrivilegeMechanism.h"
#include "support/ToolOutcome.h"

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <functional>

// The C-level privileged layer: an authorization reference, the administrator
// right requested on it, and tools started with that right while their standard
// output is captured and echoed to ours. Results are 0 for success and -1 for
// failure of any kind. Texts are zero-terminated UTF-8.

// The longest command line a shell command may have, in bytes.
inline constexpr std::size_t MAX_COMMAND_BYTES = 4095;
// Standard output is read and echoed in chunks of this size.
inline constexpr std::size_t READ_CHUNK_BYTES = 1024;

// A new reference that obtains rights and starts tools through `mechanism`
// (not owned; it must outlive the reference). Null when no mechanism is given.
AuthorizationRef createAuthorization(const char* prompt, PrivilegeMechanism* mechanism);
// Releases a reference; a null one is ignored.
void freeAuthorization(AuthorizationRef reference);

// 0 when the administrator right is granted on the reference, -1 otherwise; a
// null reference gives -1 without asking. Non-interactive requests never show a
// dialog; interactive ones may ask the administrator, showing `prompt` when it
// is non-empty.
int requestAdminRights(AuthorizationRef reference, const char* prompt, bool interactive);

// Starts the tool with administrator rights (`arguments` is argv[1] onwards,
// ending with a null entry), echoes its standard output to our file descriptor
// 1 when that is a terminal, and copies it into `output`: at most capacity - 1 bytes, always
// followed by a zero byte. `outputLength` holds the capacity on entry and the length of the
// captured text (up to its first zero byte) on return; both given or both null.
// 0 when the tool could be started, whatever its exit status, -1 otherwise.
// The run is ended at the privileged time limit (ToolTimeout).
int executeWithPrivileges(AuthorizationRef reference, const char* toolPath,
                          const char* const* arguments, char* output, std::size_t* outputLength);

// Runs "/bin/sh" "-c" `command` through executeWithPrivileges. A command longer
// than MAX_COMMAND_BYTES gives -1 and is never run.
int executeShellCommand(AuthorizationRef reference, const char* command, char* output,
                        std::size_t* outputLength);

// Runs "/bin/sh" "-c" `command` with the right, its standard output echoed to
// ours, and tells how it went: its whole standard output and standard error,
// the exit status, and whether it ran at all (no mechanism, a launch failure,
// a command longer than MAX_COMMAND_BYTES, or the launcher refused it). Past
// `timeoutSeconds` (0: the privileged time limit) the run is ended. Each
// chunk of standard output also goes to `onOutput` as it arrives, when given.
ToolOutcome
executeShellCommandOutcome(AuthorizationRef reference, const char* command, int timeoutSeconds = 0,
                           const std::function<void(const char*, std::size_t)>& onOutput = {});

// Runs the privileged helper `helper` with `arguments` (an operation and its
// arguments, never a command line) with the right, `input` as its standard
// input, and tells how it went, as executeShellCommandOutcome does.
ToolOutcome
executeOperationOutcome(AuthorizationRef reference, const QByteArray& helper,
                        const QList<QByteArray>& arguments, const QByteArray& input,
                        int timeoutSeconds = 0,
                        const std::function<void(const char*, std::size_t)>& onOutput = {});
