// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ChildProcess.h"
#include "testing/sandbox/TestHelpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the built runasuser binary through runProcess and returns its exit code and both outputs.
ProcessRun runasuser(const QStringList& arguments) {
    return runProcess(QStringLiteral(RUNASUSER_PATH), arguments);
}

// Looks up the effective user's login name, giving empty text when the user database has no entry
// for it.
QString myName() {
    const passwd* entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// An error is one line on standard error, a failure status and nothing run.
void expectRefused(const ProcessRun& result, const QString& marker, const char* message) {
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.err.startsWith("runasuser: ")) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(message)) << result.err.toStdString();
    // Counting line feeds means exactly one terminated line is accepted: a second line or a
    // message without its final line feed both fail.
    EXPECT_EQ(result.err.count('\n'), 1) << result.err.toStdString();
    EXPECT_TRUE(result.out.isEmpty());
    // The marker is the file the refused command would have created, so finding it means the
    // command ran anyway.
    EXPECT_FALSE(QFileInfo::exists(marker)) << "the command ran";
}

// Reads until end of file or an error and keeps what arrived, retrying only on EINTR. On a
// non-blocking descriptor the EAGAIN error ends the loop, which returns what was buffered.
QByteArray readAvailable(int fd) {
    QByteArray bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return bytes;
        bytes.append(chunk, got);
    }
}

// What runasuser did when started as an administrator's interactive shell
// would start it: in a session whose controlling terminal is a fresh
// pseudo-terminal, standard input on that terminal, a stray descriptor on it
// too, and a marker variable in the environment.
struct TerminalRun {
    // Stays -1 when the pseudo-terminal or pipes cannot be made, or when the child did not exit
    // normally.
    int exitCode = -1;
    QByteArray out;      // the standard output pipe, when output is not on the terminal
    QByteArray err;      // the standard error pipe
    QByteArray terminal; // what reached the terminal
};

// The child duplicates the terminal onto this descriptor, so the test can see whether runasuser
// passes descriptors beyond 0, 1 and 2 on to the command.
constexpr int kStrayFd = 9;
// Set in the caller's environment; its absence in the command's environment shows the environment
// was replaced rather than inherited.
constexpr char kMarker[] = "BRAMBLET_CALLER_MARKER";

// Starts runasuser in a forked child that owns a new session with the slave as its controlling
// terminal, then collects the exit status, both pipes and whatever reached the master side.
TerminalRun runFromTerminal(const QString& user, const QString& command, bool outputOnTerminal) {
    TerminalRun run;
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's own controlling
    // terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return run;
    const QByteArray slavePath(ptsname(master));
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        return run;

    // Everything the child needs is made before fork: after it, only exec.
    const QByteArray tool(RUNASUSER_PATH), name = user.toLocal8Bit(), line = command.toUtf8();
    const char* argv[] = {tool.constData(), name.constData(), line.constData(), nullptr};
    // envp points into these arrays, so they must outlive the execve below; each entry ends with a
    // null byte, as execve needs.
    QByteArrayList environment{"PATH=/usr/bin:/bin", QByteArray(kMarker) + "=from-root",
                               "LANG=C.UTF-8", "HOME=/root"};
    std::vector<char*> envp;
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // A new session has no controlling terminal, which TIOCSCTTY needs before it can make the
        // slave the child's controlling terminal.
        setsid();
        const int slave = open(slavePath.constData(), O_RDWR);
        if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0)
            _exit(120);
        dup2(slave, STDIN_FILENO);
        // With outputOnTerminal, standard output goes to the terminal and out stays empty;
        // otherwise it goes to the pipe and the terminal should get nothing.
        dup2(outputOnTerminal ? slave : outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        dup2(slave, kStrayFd);
        execve(argv[0], const_cast<char* const*>(argv), envp.data());
        _exit(121);
    }
    // The parent drops its write ends, so the reads below reach end of file once the child side
    // has closed them.
    close(outPipe[1]);
    close(errPipe[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readAvailable(outPipe[0]);
    run.err = readAvailable(errPipe[0]);
    // Non-blocking, so reading the master stops at the first empty read instead of waiting for
    // output that never comes.
    fcntl(master, F_SETFL, O_NONBLOCK);
    run.terminal = readAvailable(master);
    for (int fd : {outPipe[0], errPipe[0], master})
        close(fd);
    return run;
}

class RunAsUserTest : public ::testing::Test {
protected:
    QString marker() const { return m_dir.path() + "/ran"; }
    // Shell text that creates the marker; the refusal tests pass it as the command and then check
    // that the file is still absent.
    QString touchMarker() const { return "touch '" + marker() + "'"; }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(RunAsUserTest, WrongArgumentCountRunsNothing) {
    const QString touch = touchMarker();
    // Zero, one and three arguments: each is refused, and the command is never touched.
    for (const QStringList& arguments :
         {QStringList{}, QStringList{myName()}, QStringList{myName(), touch, touch}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        expectRefused(runasuser(arguments), marker(), "two arguments");
    }
}

TEST_F(RunAsUserTest, UnknownUserRunsNothing) {
    // An empty name must be reported as an unknown user too, not treated as some default.
    for (const QString& user : {QStringLiteral("no-such-user-bramblet"), QString()}) {
        SCOPED_TRACE(user.toStdString());
        expectRefused(runasuser({user, touchMarker()}), marker(), "unknown user");
    }
}

TEST_F(RunAsUserTest, OwnUserRunsTheCommandWithItsEnvironment) {
    const passwd* me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    // Exit status 7 shows that the command's own status comes back through runasuser unchanged.
    const ProcessRun result = runasuser({myName(), "echo \"$USER $LOGNAME\"; id -u; exit 7"});
    EXPECT_EQ(result.exitCode, 7) << "the command's own exit status";
    EXPECT_EQ(result.out, QString("%1 %1\n%2\n").arg(myName()).arg(me->pw_uid));
}

TEST_F(RunAsUserTest, NonRootCannotRunAsAnotherUser) {
    if (geteuid() != 0) {
        expectRefused(runasuser({"root", touchMarker()}), marker(), "only root");
        return;
    }
    // As root, let an ordinary user try it: copy runasuser where that user can run it.
    ThrowawayUser user({"-M", "-d", "/nonexistent-bramblet"});
    ASSERT_TRUE(user.created()) << "useradd failed";
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QString copy = shared.path() + "/runasuser";
    ASSERT_TRUE(QFile::copy(RUNASUSER_PATH, copy));
    // Directory and copy are readable and executable by others, so the throwaway user can run the
    // copy; nobody can write the copy.
    QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(copy,
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    // Single quotes protect the copy's path; the double-quoted argument keeps "touch '<marker>'"
    // as one word, for example '/tmp/a/runasuser' root "touch '/tmp/b/ran'".
    const QString nested = "'" + copy + "' root \"touch '" + marker() + "'\"";
    const ProcessRun result = runasuser({user.name(), nested});
    EXPECT_NE(result.exitCode, 0);
    // The inner copy's message reaches this standard error, so the refusal came from runasuser run
    // as the ordinary user.
    EXPECT_TRUE(result.err.startsWith("runasuser: only root")) << result.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(marker()));
}

TEST_F(RunAsUserTest, RootReallyBecomesTheUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";
    // -G users below adds this group as a supplementary group, which gives the expected group set
    // a second member.
    const group* users = getgrnam("users");
    ASSERT_NE(users, nullptr) << "the standard group 'users' is missing";
    const gid_t usersGid = users->gr_gid;
    ThrowawayUser user({"-m", "-G", "users", "-s", "/bin/sh"});
    ASSERT_TRUE(user.created()) << "useradd failed";
    const passwd* entry = getpwnam(user.name().toLocal8Bit().constData());
    ASSERT_NE(entry, nullptr);

    const ProcessRun result =
        runasuser({user.name(), "id -u; id -g; id -G; echo \"$HOME|$USER|$LOGNAME|$SHELL\"; pwd"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QStringList lines = result.out.split('\n');
    ASSERT_GE(lines.size(), 5) << result.out.toStdString();
    EXPECT_EQ(lines[0].toUInt(), entry->pw_uid);
    EXPECT_EQ(lines[1].toUInt(), entry->pw_gid);
    QSet<uint> groups;
    for (const QString& id : lines[2].split(' ', Qt::SkipEmptyParts))
        groups.insert(id.toUInt());
    // Any of root's supplementary groups carried over would show up here as extra ids.
    EXPECT_EQ(groups, QSet<uint>({uint(entry->pw_gid), uint(usersGid)}))
        << "exactly the user's own groups; none of root's";
    const QString home = QString::fromLocal8Bit(entry->pw_dir);
    EXPECT_EQ(lines[3], QString("%1|%2|%2|/bin/sh").arg(home, user.name()));
    // useradd -m created the home folder, so the command must start inside it.
    EXPECT_EQ(lines[4], home);

    // Files the command creates belong to the user.
    ASSERT_EQ(runasuser({user.name(), "touch made-here"}).exitCode, 0);
    EXPECT_EQ(QFileInfo(home + "/made-here").ownerId(), entry->pw_uid);
}

TEST_F(RunAsUserTest, MissingHomeFolderFallsBackToRoot) {
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";
    // -M creates no home folder, so the working directory falls back to "/" while HOME still names
    // the missing path.
    ThrowawayUser user({"-M", "-d", "/nonexistent-bramblet"});
    ASSERT_TRUE(user.created()) << "useradd failed";
    const ProcessRun result = runasuser({user.name(), "pwd; echo \"$HOME\""});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, "/\n/nonexistent-bramblet\n");
}

TEST_F(RunAsUserTest, TheCommandGetsNoTerminalDescriptorOrEnvironmentOfTheCaller) {
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";
    ThrowawayUser user;
    ASSERT_TRUE(user.created()) << "useradd failed";

    const TerminalRun run = runFromTerminal(
        user.name(),
        "cut -d')' -f2 /proc/$$/stat; echo \"pid $$\"; ls /proc/$$/fd | tr '\\n' ' '; echo;"
        " readlink /proc/$$/fd/0; if (: </dev/tty) 2>/dev/null; then echo tty; else echo no-tty; "
        "fi;"
        " env | cut -d= -f1 | sort | tr '\\n' ' '",
        false);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = QString::fromUtf8(run.out).split('\n');
    ASSERT_GE(lines.size(), 6) << run.out.toStdString();

    // /proc/PID/stat after the name: state ppid pgrp session tty_nr ...
    const QStringList stat = lines[0].split(' ', Qt::SkipEmptyParts);
    ASSERT_GE(stat.size(), 5) << lines[0].toStdString();
    // mid(4) drops the "pid " prefix.
    const QString shellPid = lines[1].mid(4);
    // Field 3 is the session id; equal to the shell's pid, it means the shell leads its own
    // session.
    EXPECT_EQ(stat[3], shellPid) << "a session of its own, led by the command";
    EXPECT_EQ(stat[4], "0") << "no controlling terminal";
    EXPECT_EQ(lines[4], "no-tty");

    // The stray descriptor 9 on the terminal must not be among them.
    EXPECT_EQ(lines[2].trimmed(), "0 1 2") << "no descriptor beyond standard input, output, error";
    // Standard input, which was the terminal, is replaced by /dev/null.
    EXPECT_EQ(lines[3], "/dev/null");

    const QStringList names = lines[5].split(' ', Qt::SkipEmptyParts);
    EXPECT_FALSE(names.contains(kMarker)) << lines[5].toStdString();
    for (const char* expected : {"HOME", "USER", "LOGNAME", "SHELL", "PATH", "LANG"})
        EXPECT_TRUE(names.contains(expected)) << expected;
    // Only PWD may appear beyond the six required names.
    for (const QString& variable : names)
        EXPECT_TRUE(QStringList({"HOME", "USER", "LOGNAME", "SHELL", "PATH", "LANG", "PWD"})
                        .contains(variable))
            << "unexpected variable " << variable.toStdString();
    // Neither runasuser nor the command wrote to the pseudo-terminal.
    EXPECT_TRUE(run.terminal.isEmpty()) << "nothing reached the terminal";
}

TEST_F(RunAsUserTest, OutputForATerminalIsRelayedWithControlCharactersVisible) {
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";
    ThrowawayUser user;
    ASSERT_TRUE(user.created()) << "useradd failed";

    const TerminalRun run = runFromTerminal(
        user.name(), "printf 'a\\033]0;owned\\007b\\n'; readlink /proc/$$/fd/1", true);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Relayed output shows ESC and BEL as the text \x1b and \x07, so no raw ESC byte reaches the
    // terminal.
    EXPECT_TRUE(run.terminal.contains("a\\x1b]0;owned\\x07b")) << run.terminal.toStdString();
    EXPECT_FALSE(run.terminal.contains('\x1b'));
    EXPECT_TRUE(run.terminal.contains("pipe:"))
        << "the command wrote into a pipe, not the terminal";
}

namespace {

// Running, not a zombie that nobody reaped yet.
bool alive(pid_t pid) {
    // Signal 0 checks only that the pid exists; a zombie still passes, so the state in stat is
    // read next.
    if (kill(pid, 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The last ')' closes the command name, which may itself contain ')' or blanks; the state
    // letter comes two characters later.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

} // namespace

// A run through runasuser ended at its time limit ends with everything the
// command started as the user, even what ignores the signal to stop: the
// command is in a session of its own, out of reach of the caller's group kill.
TEST_F(RunAsUserTest, TimedOutRunEndsWithEverythingTheCommandStarted) {
    struct Case {
        const char* what;
        const char* script; // %1: where the grandchild's pid goes
    };
    // Each case writes the grandchild's pid to the file and waits, so only the time limit can end
    // the run.
    const Case cases[] = {
        {"a grandchild left waiting", "sleep 300 & echo $! > %1; wait"},
        {"a grandchild ignoring SIGTERM", "(trap '' TERM; exec sleep 300) & echo $! > %1; wait"},
        {"the command itself ignoring SIGTERM",
         "trap '' TERM; sleep 300 & echo $! > %1; while :; do wait; done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString pidFile = m_dir.filePath(QStringLiteral("grandchild"));
        QFile::remove(pidFile);
        ChildProcess child;
        ASSERT_TRUE(spawnChild(
            RUNASUSER_PATH,
            {myName().toLocal8Bit(), QString::fromUtf8(c.script).arg("'" + pidFile + "'").toUtf8()},
            child));
        // The run must end by the time limit, and timedOutAfter reports the limit it hit.
        const ToolOutcome outcome = collectChild(child, 2);
        EXPECT_EQ(outcome.timedOutAfter, 2);

        QFile file(pidFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        bool ok = false;
        const pid_t grandchild = file.readAll().trimmed().toInt(&ok);
        ASSERT_TRUE(ok);
        QElapsedTimer clock;
        clock.start();
        // Polls every 10 ms for up to 60000 ms of QElapsedTimer time, leaving time for the
        // termination to take effect.
        while (alive(grandchild) && clock.elapsed() < 60000)
            usleep(10 * 1000);
        EXPECT_FALSE(alive(grandchild)) << "the user's process outlived the run";
        // Kills a survivor, so a failed case does not leave a sleep 300 running after the test.
        if (alive(grandchild))
            kill(grandchild, SIGKILL);
    }
}
