// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ChildProcess.h"

#include <QElapsedTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The process's environment, which environmentWith copies for each child.
extern char** environ;

namespace {

// How long a process group told to end (SIGTERM) may take before it is killed.
constexpr int kTermGraceMs = 1000;
// How long we wait for a killed child to be reaped before giving up on it.
constexpr int kReapWaitMs = 2000;
// Both pipes are read into one buffer of this size, one read per ready descriptor.
constexpr std::size_t kChunkBytes = 64 * 1024;

void closeFd(int& fd) {
    if (fd >= 0)
        close(fd);
    // Marking it -1 makes a second call harmless and lets collectChild's loop see the pipe as
    // finished.
    fd = -1;
}

// Sends the signal to the child's process group, or to the child alone when
// the group is gone or not ours to signal.
void signalGroup(pid_t pid, int signalNumber) {
    // A pid of -1 (already collected) or 0 sends nothing; killpg with 0 would signal our own
    // process group.
    if (pid <= 0)
        return;
    if (killpg(pid, signalNumber) != 0)
        kill(pid, signalNumber);
}

// Reaps the child; with `limitMs` >= 0 gives up after that long (false).
bool reap(pid_t pid, int& status, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    // With a limit, waitpid is polled with WNOHANG and the pause doubles up to 20 ms: 200, 400,
    // 800 µs, … 12.8 ms, then 20 ms each time.
    useconds_t pause = 200; // the child usually ends as its pipes close
    for (;;) {
        const pid_t done = waitpid(pid, &status, limitMs < 0 ? 0 : WNOHANG);
        if (done == pid)
            return true;
        // Any error other than an interrupted wait, such as a pid that is not our child, ends the
        // reaping as failed.
        if (done < 0 && errno != EINTR)
            return false;
        if (done == 0) {
            // A limit of 0 checks once and gives up.
            if (clock.elapsed() >= limitMs)
                return false;
            usleep(pause);
            pause = qMin<useconds_t>(pause * 2, 20 * 1000);
        }
    }
}

} // namespace

std::vector<QByteArray> environmentWith(const QList<QByteArray>& extra) {
    std::vector<QByteArray> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray current(*entry);
        bool replaced = false;
        for (const QByteArray& added : extra)
            replaced |= current.startsWith(added.left(added.indexOf('=') + 1));
        if (!replaced)
            entries.push_back(current);
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

bool spawnChild(const QByteArray& program, const QList<QByteArray>& arguments, ChildProcess& child,
                const QList<QByteArray>& extraEnvironment) {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // Close-on-exec keeps our ends out of this and any other child; dup2 onto 1 and 2 gives the
    // child copies without that flag.
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The caller's input descriptor if it set one, otherwise /dev/null.
    if (child.inputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, child.inputFd, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // Last: nothing else of ours (a terminal, a settings file, a socket) goes with it.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 makes the child lead a new process group whose id is its pid, so signalGroup reaches
    // it and what it starts. The child starts with no signals blocked, and SIGPIPE, SIGTERM and
    // SIGINT back at their default actions whatever this process does with them.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.constData()));
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    // These byte arrays hold the text that envp points into, so they must live until posix_spawn
    // returns.
    std::vector<QByteArray> environment = environmentWith(extraEnvironment);
    std::vector<char*> envp;
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Our write ends are closed in every case, so reads see end of file once the child and its
    // descendants close theirs.
    close(out[1]);
    close(err[1]);
    if (error != 0) {
        close(out[0]);
        close(err[0]);
        return false;
    }
    child.pid = pid;
    child.stdoutFd = out[0];
    child.stderrFd = err[0];
    return true;
}

ToolOutcome collectChild(ChildProcess& child, int timeoutSeconds,
                         const std::function<void(const char*, std::size_t)>& onOutput,
                         qint64 outputCap) {
    ToolOutcome outcome;
    outcome.started = true;
    QByteArray output;
    QByteArray errorOutput;
    QElapsedTimer clock;
    clock.start();
    // A timeout of 0 or less means no limit: poll then waits for as long as it takes.
    const qint64 limitMs = timeoutSeconds > 0 ? qint64(timeoutSeconds) * 1000 : -1;
    qint64 killAtMs = -1; // once told to end: when to kill
    std::vector<char> chunk(kChunkBytes);

    while (child.stdoutFd >= 0 || child.stderrFd >= 0) {
        int waitMs = -1;
        if (limitMs >= 0) {
            const qint64 now = clock.elapsed();
            // The first time the limit passes, the group is told to end and gets 1000 ms more;
            // with 30 seconds that is SIGTERM at 30000 ms and SIGKILL at 31000 ms.
            if (outcome.timedOutAfter == 0 && now >= limitMs) {
                outcome.timedOutAfter = timeoutSeconds;
                signalGroup(child.pid, SIGTERM);
                killAtMs = now + kTermGraceMs;
            }
            if (killAtMs >= 0 && now >= killAtMs) {
                // Whatever still holds the pipes open is not waited for.
                signalGroup(child.pid, SIGKILL);
                break;
            }
            // poll sleeps only until the next deadline: the kill time once set, otherwise the
            // limit.
            waitMs = int((killAtMs >= 0 ? killAtMs : limitMs) - now);
        }
        pollfd fds[2];
        nfds_t count = 0;
        for (int fd : {child.stdoutFd, child.stderrFd})
            if (fd >= 0)
                fds[count++] = pollfd{fd, POLLIN, 0};
        const int ready = poll(fds, count, waitMs);
        if (ready < 0 && errno != EINTR)
            break;
        // A poll timeout or an interruption goes round again so the deadlines are checked.
        if (ready <= 0)
            continue;
        for (nfds_t i = 0; i < count; ++i) {
            // POLLHUP and POLLERR are read too, so a closed write end yields 0 bytes and the
            // descriptor is closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const bool isOut = fds[i].fd == child.stdoutFd;
            const ssize_t got = read(fds[i].fd, chunk.data(), chunk.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0) {
                closeFd(isOut ? child.stdoutFd : child.stderrFd);
                continue;
            }
            if (isOut) {
                // A chunk that would take standard output past the cap ends collecting, for
                // example 1,000,000 bytes held plus 65,536 read against a cap of 1,048,576.
                if (output.size() + got > outputCap) {
                    outcome.overflowedAt = outputCap;
                    break;
                }
                output.append(chunk.data(), got);
                if (onOutput)
                    onOutput(chunk.data(), static_cast<std::size_t>(got));
            } else if (errorOutput.size() < kChildErrorKept) {
                errorOutput.append(chunk.data(),
                                   qMin<qint64>(got, kChildErrorKept - errorOutput.size()));
            }
        }
        // The overflow break above leaves only the inner loop; this check leaves the reading loop
        // itself.
        if (outcome.overflowedAt > 0) {
            // Told to end, not read any further: whatever it still prints is
            // nobody's. SIGTERM first, so a runasuser in between can pass it
            // on to what it started as the user.
            signalGroup(child.pid, SIGTERM);
            output.clear();
            break;
        }
    }
    closeFd(child.stdoutFd);
    closeFd(child.stderrFd);

    int status = 0;
    bool reaped = false;
    if (outcome.overflowedAt > 0)
        reaped = reap(child.pid, status, kTermGraceMs);
    else if (outcome.timedOutAfter == 0) {
        // The pipes closed; the child may still linger, but not past the limit.
        const qint64 left = limitMs < 0 ? -1 : qMax<qint64>(0, limitMs - clock.elapsed());
        // Whatever time remains of the limit, or no limit at all, which waits as long as the child
        // runs.
        reaped = reap(child.pid, status, int(left));
        // A child that outlives the limit after closing its pipes counts as timed out.
        if (!reaped) {
            outcome.timedOutAfter = timeoutSeconds;
            signalGroup(child.pid, SIGKILL);
        }
    }
    // A child timed out or not yet reaped is killed and given up to 2000 ms; failing that, the
    // exit status and signal stay unset.
    if (!reaped) {
        signalGroup(child.pid, SIGKILL);
        reaped = reap(child.pid, status, kReapWaitMs);
    }
    if (reaped) {
        if (WIFEXITED(status))
            outcome.exitStatus = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            outcome.signal = WTERMSIG(status);
    }
    // The pid is cleared so a later signalGroup on this child sends nothing.
    child.pid = -1;
    outcome.output = QString::fromUtf8(output);
    outcome.errorOutput = QString::fromUtf8(errorOutput);
    return outcome;
}

ToolOutcome runChild(const QByteArray& program, const QList<QByteArray>& arguments,
                     int timeoutSeconds) {
    ChildProcess child;
    // A failure to start gives a not-run outcome naming the program instead of a collected one.
    if (!spawnChild(program, arguments, child))
        return ToolOutcome::notRun(
            QStringLiteral("cannot start %1").arg(QString::fromLocal8Bit(program)));
    return collectChild(child, timeoutSeconds);
}
