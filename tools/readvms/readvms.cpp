// SPDX-License-Identifier: GPL-3.0-or-later

// bramblet-readvms TOKEN PARALLEL TIMEOUT CAP TOOL UUID...
//
// Reads many machines of one user in one run: `TOOL showvminfo
// --machinereadable UUID` for each UUID, at most PARALLEL at a time, each one
// ended past TIMEOUT seconds or once it printed more than CAP bytes. Bramblet
// starts it through runasuser, so one privileged run covers all of a user's
// machines instead of one run (and one sudo) per machine.
//
// Each result is written, in the order the runs end, as one frame:
//   bramblet-frame TOKEN UUID HOW OUTLEN ERRLEN\n
//   OUTLEN bytes of standard output, ERRLEN bytes of standard error
//   bramblet-end TOKEN UUID\n
// then, once all are written, `bramblet-done TOKEN COUNT\n`. HOW is exit:N,
// signal:N, timeout:SECONDS, overflow:CAP or nostart. The lengths say where a
// frame ends, so nothing a machine's name or description holds is ever read
// as a frame line; TOKEN is the caller's random word, checked on every line.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// Standard error beyond this is read and dropped: a message, not a payload.
constexpr std::size_t kErrorKeptBytes = 64 * 1024;
// How long a run told to end (SIGTERM) may take before it is killed.
constexpr long long kTermGraceMs = 1000;

volatile sig_atomic_t stopped = 0;

void stop(int) {
    stopped = 1;
}

[[noreturn]] void usage(const char* message) {
    std::fprintf(stderr,
                 "bramblet-readvms: %s\nusage: bramblet-readvms TOKEN PARALLEL TIMEOUT CAP TOOL "
                 "UUID...\n",
                 message);
    std::exit(2);
}

long long nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A whole decimal number from `low` to `high`, or -1.
long long number(const char* text, long long low, long long high) {
    if (!*text || std::strlen(text) > 12)
        return -1;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9')
            return -1;
    const long long value = std::atoll(text);
    return value >= low && value <= high ? value : -1;
}

bool onlyOf(const char* text, const char* allowed, std::size_t longest) {
    const std::size_t length = std::strlen(text);
    return length > 0 && length <= longest && std::strspn(text, allowed) == length;
}

void writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(STDOUT_FILENO, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            std::exit(1); // nobody reads us any more
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

struct Run {
    std::string uuid;
    pid_t pid = -1;
    int fds[2] = {-1, -1}; // standard output, standard error
    std::string output;
    std::string errors;
    long long deadline = 0;
    long long killAt = -1; // once told to end
    std::string how;       // set once the run's end is decided by us
    bool reaped = false;
    int status = 0;
};

void closeFd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void endGroup(const Run& run, int signal) {
    if (run.pid > 0 && killpg(run.pid, signal) != 0)
        kill(run.pid, signal);
}

// Starts the tool for one machine in a process group of its own, so a run past
// its limit is ended with whatever it started; it dies with us.
//
// vfork, not fork: copying our page tables for every read cost more than the
// rest of this program. The child shares our memory until it execs, so it only
// makes system calls, and every signal stays blocked until its handlers are
// back to the defaults (our handler would otherwise run on our memory).
bool start(Run& run, const char* tool) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    const char* argv[] = {tool, "showvminfo", "--machinereadable", run.uuid.c_str(), nullptr};
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &before);
    const pid_t parent = getpid();
    const pid_t pid = vfork();
    if (pid == 0) {
        setpgid(0, 0);
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            _exit(127);
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
            sigaction(signal, &fallback, nullptr);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (dup2(out[1], STDOUT_FILENO) < 0 || dup2(err[1], STDERR_FILENO) < 0)
            _exit(127);
        execv(tool, const_cast<char* const*>(argv));
        // No stdio here: it would touch our buffers.
        const char* why = errno == ENOENT ? ": no such file\n" : ": not started\n";
        (void)!write(STDERR_FILENO, "cannot start ", 13);
        (void)!write(STDERR_FILENO, tool, std::strlen(tool));
        (void)!write(STDERR_FILENO, why, std::strlen(why));
        _exit(127);
    }
    const int forkError = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = forkError;
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        return false;
    }
    run.pid = pid;
    run.fds[0] = out[0];
    run.fds[1] = err[0];
    return true;
}

void writeFrame(const std::string& token, const Run& run, const std::string& how) {
    const std::string header = "bramblet-frame " + token + ' ' + run.uuid + ' ' + how + ' ' +
                               std::to_string(run.output.size()) + ' ' +
                               std::to_string(run.errors.size()) + '\n';
    writeAll(header.data(), header.size());
    writeAll(run.output.data(), run.output.size());
    writeAll(run.errors.data(), run.errors.size());
    const std::string trailer = "bramblet-end " + token + ' ' + run.uuid + '\n';
    writeAll(trailer.data(), trailer.size());
}

std::string howItEnded(const Run& run) {
    if (!run.how.empty())
        return run.how;
    if (WIFEXITED(run.status))
        return "exit:" + std::to_string(WEXITSTATUS(run.status));
    if (WIFSIGNALED(run.status))
        return "signal:" + std::to_string(WTERMSIG(run.status));
    return "exit:-1";
}

// Reads what is there; closes the pipe once it is at its end.
void drain(Run& run, int which, std::size_t cap) {
    char chunk[65536];
    const ssize_t got = read(run.fds[which], chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got <= 0) {
        closeFd(run.fds[which]);
        return;
    }
    if (which == 1) {
        const std::size_t room = kErrorKeptBytes - std::min(kErrorKeptBytes, run.errors.size());
        run.errors.append(chunk, std::min(room, static_cast<std::size_t>(got)));
        return;
    }
    if (run.output.size() + static_cast<std::size_t>(got) > cap) {
        // What it printed so far is dropped: only a complete answer is one.
        run.how = "overflow:" + std::to_string(cap);
        run.output.clear();
        endGroup(run, SIGKILL);
        closeFd(run.fds[0]);
        closeFd(run.fds[1]);
        return;
    }
    run.output.append(chunk, static_cast<std::size_t>(got));
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 7)
        usage("too few arguments");
    const std::string token = argv[1];
    if (!onlyOf(argv[1], "0123456789abcdef", 64) || token.size() < 16)
        usage("the token must be 16 to 64 lower-case hexadecimal digits");
    const long long parallel = number(argv[2], 1, 64);
    const long long timeout = number(argv[3], 1, 86400);
    const long long cap = number(argv[4], 1, 1LL << 30);
    if (parallel < 0 || timeout < 0 || cap < 0)
        usage("PARALLEL (1-64), TIMEOUT (seconds) and CAP (bytes) must be whole numbers");
    const char* tool = argv[5];
    std::vector<std::string> uuids;
    for (int i = 6; i < argc; ++i) {
        // Only what a UUID is made of: a frame line can never be shifted by one.
        if (!onlyOf(argv[i], "0123456789abcdefABCDEF-{}", 64))
            usage("a machine must be given by its UUID");
        uuids.emplace_back(argv[i]);
    }

    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action = {};
        action.sa_handler = stop;
        sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<Run> running;
    std::size_t next = 0, written = 0;
    while (!stopped && (next < uuids.size() || !running.empty())) {
        while (next < uuids.size() && running.size() < static_cast<std::size_t>(parallel)) {
            Run run;
            run.uuid = uuids[next++];
            run.deadline = nowMs() + timeout * 1000;
            if (!start(run, tool)) {
                run.errors = std::string("cannot start the tool: ") + std::strerror(errno);
                writeFrame(token, run, "nostart");
                ++written;
                continue;
            }
            running.push_back(std::move(run));
        }

        const long long now = nowMs();
        std::vector<pollfd> watched;
        std::vector<std::pair<std::size_t, int>> owner;
        long long waitMs = -1;
        for (std::size_t r = 0; r < running.size(); ++r) {
            Run& run = running[r];
            if (run.killAt < 0 && now >= run.deadline && run.how.empty()) {
                run.how = "timeout:" + std::to_string(timeout);
                endGroup(run, SIGTERM);
                run.killAt = now + kTermGraceMs;
            }
            if (run.killAt >= 0 && now >= run.killAt) {
                // Whatever still holds its pipes open is not waited for.
                endGroup(run, SIGKILL);
                closeFd(run.fds[0]);
                closeFd(run.fds[1]);
            }
            const long long until = (run.killAt >= 0 ? run.killAt : run.deadline) - now;
            waitMs = waitMs < 0 ? until : std::min(waitMs, until);
            for (int which = 0; which < 2; ++which)
                if (run.fds[which] >= 0) {
                    watched.push_back(pollfd{run.fds[which], POLLIN, 0});
                    owner.emplace_back(r, which);
                }
            if (run.fds[0] < 0 && run.fds[1] < 0)
                waitMs = std::min<long long>(waitMs < 0 ? 10 : waitMs, 10); // to reap it
        }
        const int ready =
            poll(watched.data(), watched.size(), static_cast<int>(std::max<long long>(waitMs, 0)));
        if (ready < 0 && errno != EINTR)
            return 1;
        for (std::size_t w = 0; ready > 0 && w < watched.size(); ++w)
            if (watched[w].revents & (POLLIN | POLLHUP | POLLERR))
                drain(running[owner[w].first], owner[w].second, static_cast<std::size_t>(cap));

        for (std::size_t r = 0; r < running.size();) {
            Run& run = running[r];
            const pid_t ended =
                run.fds[0] >= 0 || run.fds[1] >= 0 ? 0 : waitpid(run.pid, &run.status, WNOHANG);
            if (ended == 0 || (ended < 0 && errno == EINTR)) {
                ++r;
                continue;
            }
            if (ended < 0 && run.how.empty())
                run.how = "nostart"; // not ours to wait for: never told how it ended
            writeFrame(token, run, howItEnded(run));
            ++written;
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(r));
        }
    }
    if (stopped) {
        for (const Run& run : running)
            endGroup(run, SIGKILL);
        return 143;
    }
    const std::string done = "bramblet-done " + token + ' ' + std::to_string(written) + '\n';
    writeAll(done.data(), done.size());
    return 0;
}
