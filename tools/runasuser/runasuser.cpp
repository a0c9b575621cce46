// SPDX-License-Identifier: GPL-3.0-or-later

// runasuser USER COMMAND-LINE
//
// Runs one command line through /bin/sh as the given user, so that the command
// sees that user's files and settings (VirtualBox keeps each user's machines in
// the user's home). Run as root it really becomes the user: supplementary
// groups, group and user id, in the user's home folder. Anyone else may only
// name themselves. The command's standard output is passed through.
//
// This is the line between root and an ordinary account, so the command gets
// nothing of the caller's but its output descriptors: it runs in a session of
// its own with no controlling terminal (it cannot push keystrokes into root's
// terminal), reads /dev/null, inherits no other descriptor, and starts from a
// fresh environment (nothing of root's environment shows in /proc/PID/environ).
// Output that would go to a terminal is relayed through a pipe, with control
// characters made visible, so the terminal itself is never in the user's hands.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/prctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The search path every command starts with, whatever the caller's was.
constexpr const char* kFixedPath = "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin";

[[noreturn]] void fail(const std::string& message, int status = 1) {
    std::fprintf(stderr, "runasuser: %s\n", message.c_str());
    std::exit(status);
}

std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Standard input from /dev/null, standard output and error open (on /dev/null
// when the caller closed them), every other descriptor closed.
void keepOnlyOutputDescriptors() {
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull < 0)
        fail(systemError("cannot open /dev/null"));
    if (dup2(devNull, STDIN_FILENO) < 0)
        fail(systemError("cannot set standard input"));
    for (int fd : {STDOUT_FILENO, STDERR_FILENO})
        if (fcntl(fd, F_GETFD) < 0 && dup2(devNull, fd) < 0)
            fail(systemError("cannot open an output descriptor"));
    if (devNull > STDERR_FILENO)
        close(devNull);

    std::vector<int> open;
    if (DIR* fds = opendir("/proc/self/fd")) {
        const int own = dirfd(fds);
        while (const dirent* entry = readdir(fds)) {
            const int fd = std::atoi(entry->d_name);
            if (fd > STDERR_FILENO && fd != own)
                open.push_back(fd);
        }
        closedir(fds);
    } else {
        const long limit = sysconf(_SC_OPEN_MAX);
        for (int fd = STDERR_FILENO + 1; fd < (limit > 0 ? limit : 1024); ++fd)
            open.push_back(fd);
    }
    for (int fd : open)
        close(fd);
}

// Drops every root privilege for good, or stops the program.
void becomeUser(const passwd& user) {
    if (initgroups(user.pw_name, user.pw_gid) != 0)
        fail(systemError("cannot set the supplementary groups"));
    if (setgid(user.pw_gid) != 0)
        fail(systemError("cannot set the group id"));
    if (setuid(user.pw_uid) != 0)
        fail(systemError("cannot set the user id"));
    if (getuid() != user.pw_uid || geteuid() != user.pw_uid || getgid() != user.pw_gid ||
        getegid() != user.pw_gid)
        fail("the user and group ids did not take effect");
    if (user.pw_uid != 0 && setuid(0) == 0)
        fail("root privileges could not be given up");
}

bool isLocaleVariable(const char* entry) {
    return std::strncmp(entry, "LANG=", 5) == 0 || std::strncmp(entry, "LANGUAGE=", 9) == 0 ||
           std::strncmp(entry, "LC_", 3) == 0;
}

// HOME, USER, LOGNAME, SHELL, the fixed PATH and the caller's locale settings:
// everything else of the caller's environment stays behind.
std::vector<std::string> userEnvironment(const passwd& user, char** callerEnvironment) {
    const char* shell = user.pw_shell && *user.pw_shell ? user.pw_shell : "/bin/sh";
    std::vector<std::string> entries{
        std::string("HOME=") + user.pw_dir,     std::string("USER=") + user.pw_name,
        std::string("LOGNAME=") + user.pw_name, std::string("SHELL=") + shell,
        std::string("PATH=") + kFixedPath,
    };
    for (char** entry = callerEnvironment; entry && *entry; ++entry)
        if (isLocaleVariable(*entry) && std::strchr(*entry, '='))
            entries.emplace_back(*entry);
    return entries;
}

// In the child: the new session, the user, the home folder, then the shell.
[[noreturn]] void runCommand(const passwd& user, bool switchUser, const char* command,
                             char** callerEnvironment) {
    if (setsid() < 0)
        fail(systemError("cannot start a new session"));
    const pid_t parent = getppid();
    if (switchUser)
        becomeUser(user);
    // Ends with us: a command whose runasuser was stopped (say, for taking too
    // long) does not go on alone. Set after the switch, which would clear it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(1);
    std::vector<std::string> environment = userEnvironment(user, callerEnvironment);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (chdir(user.pw_dir) != 0 && chdir("/") != 0)
        fail(systemError("cannot change to the home folder"));
    const char* argv[] = {"sh", "-c", command, nullptr};
    execve("/bin/sh", const_cast<char* const*>(argv), envp.data());
    fail(systemError("cannot start /bin/sh"), 127);
}

// Bytes for a terminal: line feeds and tabs as they are, every other control
// character (C0 and DEL) as \xHH, so the command cannot drive the terminal.
std::string visibleForTerminal(const char* data, ssize_t size) {
    std::string text;
    for (ssize_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

void writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        left -= static_cast<size_t>(written);
    }
}

// Copies what the command writes into the relay pipes to our terminal
// descriptors until both pipes are closed.
void relay(int (&from)[2], const int (&to)[2]) {
    for (;;) {
        pollfd watched[2];
        nfds_t count = 0;
        int which[2];
        for (int i = 0; i < 2; ++i)
            if (from[i] >= 0) {
                watched[count] = pollfd{from[i], POLLIN, 0};
                which[count++] = i;
            }
        if (count == 0)
            return;
        if (poll(watched, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (nfds_t k = 0; k < count; ++k) {
            if (!watched[k].revents)
                continue;
            const int i = which[k];
            char chunk[4096];
            const ssize_t got = read(from[i], chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                close(from[i]);
                from[i] = -1;
                continue;
            }
            writeAll(to[i], visibleForTerminal(chunk, got));
        }
    }
}

volatile sig_atomic_t commandPid = 0;
volatile sig_atomic_t stopping = 0; // a signal to stop was passed on

// How long the command's process group may take to end after a signal to
// stop before it is killed: within the second a caller gives us.
constexpr suseconds_t kStopGraceMicroseconds = 400 * 1000;

// A signal meant for the command (^C at root's terminal, or a caller stopping
// a run) reaches only us, since the command is in a session of its own. It
// goes on to the command's whole process group, and whatever of it has not
// ended shortly after is killed: a process the command started (even one
// ignoring the signal) must not go on as the user once the run is over. Our
// own death kills only the command itself (PR_SET_PDEATHSIG), so this is the
// one chance to reach the rest.
void passOn(int signal) {
    if (commandPid <= 0)
        return;
    stopping = 1;
    if (signal == SIGALRM) {
        kill(-commandPid, SIGKILL);
        return;
    }
    kill(-commandPid, signal);
    itimerval once = {};
    once.it_value.tv_usec = kStopGraceMicroseconds;
    setitimer(ITIMER_REAL, &once, nullptr);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3)
        fail("usage: runasuser USER COMMAND-LINE (exactly two arguments)", 2);
    const char* name = argv[1];
    const char* command = argv[2];

    errno = 0;
    const passwd* entry = *name ? getpwnam(name) : nullptr;
    if (!entry)
        fail(std::string("unknown user: ") + name);
    // Later look-ups may reuse getpwnam's storage; keep our own copy.
    const std::string userName = entry->pw_name, home = entry->pw_dir, shell = entry->pw_shell;
    passwd user = *entry;
    user.pw_name = const_cast<char*>(userName.c_str());
    user.pw_dir = const_cast<char*>(home.c_str());
    user.pw_shell = const_cast<char*>(shell.c_str());

    const bool switchUser = geteuid() == 0;
    if (!switchUser && (getuid() != user.pw_uid || geteuid() != user.pw_uid))
        fail(std::string("only root can run commands as another user (") + userName + ")");

    keepOnlyOutputDescriptors();

    // A terminal on standard output or error is replaced by a pipe we relay.
    const int outputs[2] = {STDOUT_FILENO, STDERR_FILENO};
    int relayPipes[2][2] = {{-1, -1}, {-1, -1}};
    bool relaying = false;
    for (int i = 0; i < 2; ++i)
        if (isatty(outputs[i])) {
            if (pipe2(relayPipes[i], O_CLOEXEC) != 0)
                fail(systemError("cannot create a pipe"));
            relaying = true;
        }

    // The command gets a process of its own: a new session cannot be started
    // by a process group leader, which we are when a shell started us.
    const pid_t child = fork();
    if (child < 0)
        fail(systemError("cannot start the command"));
    if (child == 0) {
        for (int i = 0; i < 2; ++i)
            if (relayPipes[i][1] >= 0 && dup2(relayPipes[i][1], outputs[i]) < 0)
                _exit(127);
        runCommand(user, switchUser, command, environ);
    }

    int readEnds[2] = {relayPipes[0][0], relayPipes[1][0]};
    for (int i = 0; i < 2; ++i)
        if (relayPipes[i][1] >= 0)
            close(relayPipes[i][1]);
    commandPid = child;
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM}) {
        struct sigaction action = {};
        action.sa_handler = passOn;
        sigaction(signal, &action, nullptr);
    }
    if (relaying)
        relay(readEnds, outputs);

    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return 1;
    // Told to stop: what the command left behind in its group ends with it.
    if (stopping)
        kill(-child, SIGKILL);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
