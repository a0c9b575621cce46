// SPDX-License-Identifier: GPL-3.0-or-later

#include "privileged/AuthorizationLayer.h"

#include "support/ToolTimeout.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct AuthorizationOpaque {
    PrivilegeMechanism* mechanism = nullptr;
    QByteArray prompt;
};

namespace {

using ChunkSink = std::function<void(const char* data, std::size_t size)>;

// Writing to a pipe nobody reads any more raises SIGPIPE, which would end the
// whole program between two commands of a sequence (say, after the old
// configuration file was removed and before the new one was moved in). The
// signal is held back while we write, and one that our write caused is taken
// off again; the write then just fails with EPIPE.
class PipeSignalHeld {
public:
    PipeSignalHeld() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        m_wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        m_held = pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous) == 0;
    }
    ~PipeSignalHeld() {
        if (!m_held)
            return;
        sigset_t pending;
        sigemptyset(&pending);
        if (!m_wasPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec noWait{0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &noWait) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_wasPending = false;
    bool m_held = false;
};

void writeAll(int fd, const char* data, std::size_t size) {
    const PipeSignalHeld held;
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // Our standard output is gone; the capture goes on regardless.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Starts the tool, hands every chunk of its standard output to `sink` after
// echoing it to our standard output when that is a terminal, and collects how the run ended, within
// the time limit. A run that the launcher itself refused counts as not run.
ToolOutcome runCapturing(AuthorizationRef reference, const char* toolPath,
                         const char* const* arguments, int timeoutSeconds, const ChunkSink& sink,
                         int inputFd = -1) {
    if (!reference || !reference->mechanism || !toolPath)
        return ToolOutcome::notRun(QStringLiteral("no administrator rights"));
    QList<QByteArray> argumentList;
    for (const char* const* argument = arguments; argument && *argument; ++argument)
        argumentList.append(QByteArray(*argument));

    ChildProcess child;
    child.inputFd = inputFd;
    const QByteArray tool(toolPath);
    if (!reference->mechanism->launch(tool, argumentList, child))
        return ToolOutcome::notRun(QStringLiteral("cannot start %1").arg(QString::fromUtf8(tool)));

    // Echoed only for someone watching: into a session log it would pile up.
    const bool echo = isatty(STDOUT_FILENO) == 1;
    ToolOutcome outcome =
        collectChild(child, timeoutSeconds, [&](const char* data, std::size_t size) {
            if (echo)
                writeAll(STDOUT_FILENO, data, size);
            if (sink)
                sink(data, size);
        });
    if (const auto refused = reference->mechanism->refusal(tool, argumentList, outcome)) {
        ToolOutcome notRun = ToolOutcome::notRun(*refused);
        notRun.errorOutput = outcome.errorOutput;
        return notRun;
    }
    return outcome;
}

int defaultTimeout() {
    return ToolTimeout::seconds(ToolTimeout::kPrivilegedStepSeconds);
}

// The shell's argument list, or nothing for a command that would not arrive
// whole.
bool shellArguments(const char* command, const char* (&arguments)[3]) {
    if (!command || std::strlen(command) > MAX_COMMAND_BYTES)
        return false;
    arguments[0] = "-c";
    arguments[1] = command;
    arguments[2] = nullptr;
    return true;
}

} // namespace

AuthorizationRef createAuthorization(const char* prompt, PrivilegeMechanism* mechanism) {
    if (!mechanism)
        return nullptr;
    auto reference = std::make_unique<AuthorizationOpaque>();
    reference->mechanism = mechanism;
    reference->prompt = QByteArray(prompt ? prompt : "");
    return reference.release();
}

void freeAuthorization(AuthorizationRef reference) {
    std::unique_ptr<AuthorizationOpaque> owned(reference);
}

int requestAdminRights(AuthorizationRef reference, const char* prompt, bool interactive) {
    if (!reference || !reference->mechanism)
        return -1;
    const QByteArray text(prompt && *prompt ? prompt : reference->prompt.constData());
    reference->mechanism->setPrompt(text);
    return reference->mechanism->requestRights(interactive) ? 0 : -1;
}

int executeWithPrivileges(AuthorizationRef reference, const char* toolPath,
                          const char* const* arguments, char* output, std::size_t* outputLength) {
    const bool capture = output && outputLength;
    const std::size_t capacity = capture ? *outputLength : 0;
    std::size_t used = 0;
    const ToolOutcome outcome = runCapturing(
        reference, toolPath, arguments, defaultTimeout(), [&](const char* data, std::size_t size) {
            // Keep room for the terminating zero; the rest was still echoed.
            if (capacity < 2 || used >= capacity - 1)
                return;
            const std::size_t take = std::min(size, capacity - 1 - used);
            std::memcpy(output + used, data, take);
            used += take;
        });
    const int result = outcome.started ? 0 : -1;
    if (capture) {
        if (capacity > 0)
            output[used] = '\0';
        *outputLength = result == 0 && capacity > 0 ? std::strlen(output) : 0;
    }
    return result;
}

int executeShellCommand(AuthorizationRef reference, const char* command, char* output,
                        std::size_t* outputLength) {
    const char* arguments[3];
    if (!shellArguments(command, arguments))
        return -1;
    return executeWithPrivileges(reference, "/bin/sh", arguments, output, outputLength);
}

ToolOutcome executeShellCommandOutcome(AuthorizationRef reference, const char* command,
                                       int timeoutSeconds, const ChunkSink& onOutput) {
    const char* arguments[3];
    if (!shellArguments(command, arguments))
        return ToolOutcome::notRun(
            QStringLiteral("command longer than %1 bytes").arg(MAX_COMMAND_BYTES));
    return runCapturing(reference, "/bin/sh", arguments,
                        timeoutSeconds > 0 ? timeoutSeconds : defaultTimeout(), onOutput);
}

ToolOutcome executeOperationOutcome(AuthorizationRef reference, const QByteArray& helper,
                                    const QList<QByteArray>& arguments, const QByteArray& input,
                                    int timeoutSeconds, const ChunkSink& onOutput) {
    std::vector<const char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(argument.constData());
    argv.push_back(nullptr);
    // The input waits in a memory file, so the helper reads it whole at its
    // own pace while we read its output.
    int input_fd = -1;
    if (!input.isEmpty()) {
        input_fd = memfd_create("bramblet-input", MFD_CLOEXEC);
        std::size_t done = 0;
        while (input_fd >= 0 && done < std::size_t(input.size())) {
            const ssize_t n =
                write(input_fd, input.constData() + done, std::size_t(input.size()) - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                close(input_fd);
                input_fd = -1;
                break;
            }
            done += std::size_t(n);
        }
        if (input_fd < 0 || lseek(input_fd, 0, SEEK_SET) != 0)
            return ToolOutcome::notRun(QStringLiteral("cannot hand the operation its input"));
    }
    ToolOutcome outcome =
        runCapturing(reference, helper.constData(), argv.data(),
                     timeoutSeconds > 0 ? timeoutSeconds : defaultTimeout(), onOutput, input_fd);
    if (input_fd >= 0)
        close(input_fd);
    return outcome;
}
