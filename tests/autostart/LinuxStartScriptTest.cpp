// SPDX-License-Identifier: GPL-3.0-or-later

// The Linux start script as systemd runs it, outside a systemd boot: stand-ins
// for runasuser (runs the command as the current user, naming the user in
// BRAMBLET_TEST_USER), the users script, VBoxAutostart and VBoxManage.
#include "AutostartTestSupport.h"
#include "autostart/StartUserName.h"

#include "autostart/BootLog.h"
#include "support/Shell.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

class LinuxStartScript : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(lib);
        ASSERT_TRUE(QFile::copy(AUTOSTART_RESOURCES_DIR "/VBoxAutostartLinux.sh", script()));
        ASSERT_TRUE(writeExecutable(lib + "/runasuser",
                                    "#!/bin/sh\nprintf '%s\\n' \"$*\" >>\"$TEST_DIR/runasuser "
                                    "calls\"\nBRAMBLET_TEST_USER=$1 exec /bin/sh -c \"$2\"\n"));
        ASSERT_TRUE(
            writeExecutable(lib + "/vboxusers.sh", "#!/bin/sh\nprintf 'alice\\nbob\\ncarol\\n'\n"));
        ASSERT_TRUE(writeFile(config, "default_policy = allow\n"));
    }

    QString script() const { return lib + "/VBoxAutostartLinux.sh"; }
    QString file(const QString& name) const { return dir.path() + "/" + name; }

    // Runs the script to its end; its exit status.
    int run(const QString& action, const QMap<QString, QString>& settings = {}) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("INVOCATION_ID"); // never systemd-run on the machine running the tests
        env.insert("BRAMBLET_START_LOG", logFile);
        env.insert("TEST_DIR", dir.path());
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            env.insert(it.key(), it.value());
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(script(), {action, autostart, config, vboxManage});
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        return process.exitCode();
    }

    QStringList logLines() const { return readFile(logFile).split('\n', Qt::SkipEmptyParts); }

    QTemporaryDir dir{QDir::tempPath() + "/bramblet linux's XXXXXX"};
    QString lib = dir.path() + "/lib/bramblet";
    QString autostart = dir.path() + "/virtual box/VBoxAutostart";
    QString vboxManage = dir.path() + "/virtual box/VBoxManage";
    QString config = dir.path() + "/etc vbox/autostart's.cfg";
    QString logFile = dir.path() + "/boot.log";
};

// The script's own line of the run the log's first line names.
QString own(const QStringList& lines, const QString& text) {
    static const QRegularExpression token(" \\[run ([0-9a-f]{16})\\]$");
    const QString run = lines.isEmpty() ? QString() : token.match(lines.first()).captured(1);
    EXPECT_FALSE(run.isEmpty()) << lines.join('\n').toStdString();
    return text + " [run " + run + "]";
}

// Each user's lines right below the user's outcome line.
void expectBlock(const QStringList& lines, const QString& outcome, const QStringList& own) {
    const qsizetype at = lines.indexOf(outcome);
    ASSERT_GE(at, 0) << outcome.toStdString() << "\n" << lines.join('\n').toStdString();
    EXPECT_EQ(lines.mid(at + 1, own.size()), own) << lines.join('\n').toStdString();
}

} // namespace

// alice's VBoxAutostart ends only once carol's has begun: run one after the
// other, alice's run would give up and fail. bob is refused by the policy,
// which is told but fails nothing.
TEST_F(LinuxStartScript, StartsEveryUserSideBySideAndARefusedUserFailsNothing) {
    ASSERT_TRUE(writeExecutable(autostart, R"(#!/bin/sh
case "$BRAMBLET_TEST_USER" in
alice)
    i=0
    while [ ! -e "$TEST_DIR/carol began" ]; do
        i=$((i + 1))
        if [ "$i" -gt 400 ]; then echo "carol never began"; exit 4; fi
        sleep 0.1
    done
    echo "VM 'Web' has been successfully started." ;;
bob) echo "VBoxAutostart: error: User is not allowed to autostart VMs" >&2; exit 1 ;;
carol) : >"$TEST_DIR/carol began"; echo "VM 'Lab' has been successfully started." ;;
esac
)"));
    EXPECT_EQ(run("start"), 0);
    const QStringList lines = logLines();
    expectBlock(lines, own(lines, "Started the machines of alice"),
                {"alice: VM 'Web' has been successfully started."});
    expectBlock(lines, own(lines, "Starting the machines of bob failed (status 1)"),
                {"bob: VBoxAutostart: error: User is not allowed to autostart VMs"});
    expectBlock(lines, own(lines, "Started the machines of carol"),
                {"carol: VM 'Lab' has been successfully started."});
    EXPECT_EQ(lines.last(), "Every user's start has ended");

    // What doctor --last-boot makes of it.
    const BootLog::LastBoot boot = BootLog::parse(lines);
    EXPECT_TRUE(boot.clean());
    EXPECT_TRUE(boot.other.isEmpty()) << boot.other.join('\n').toStdString();
    ASSERT_EQ(boot.users.size(), 3);
    for (const BootLog::UserOutcome& user : boot.users)
        EXPECT_EQ(user.ok || user.denied, true) << user.user.toStdString();
}

TEST_F(LinuxStartScript, FailsOnlyWhenNothingCouldBeTried) {
    ASSERT_TRUE(writeExecutable(autostart, "#!/bin/sh\necho called >>\"$TEST_DIR/calls\"\n"));
    struct Case {
        const char* what;
        QString away;
        const char* logged;
    } cases[] = {
        {"configuration", config, "Cannot read the autostart configuration"},
        {"VBoxAutostart", autostart, "VBoxAutostart is missing or not executable"},
        {"runasuser", lib + "/runasuser", "runasuser is missing or not executable"},
        {"users script", lib + "/vboxusers.sh", "vboxusers.sh is missing or not executable"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(QFile::rename(c.away, c.away + ".away")) << c.what;
        for (const char* action : {"start", "stop"}) {
            EXPECT_EQ(run(action), 1) << c.what << " " << action;
            EXPECT_TRUE(readFile(logFile).contains(c.logged)) << c.what << " " << action;
            QFile::remove(logFile);
        }
        ASSERT_TRUE(QFile::rename(c.away + ".away", c.away)) << c.what;
    }
    EXPECT_FALSE(QFile::exists(file("calls")));
    // A users script that fails names no one.
    ASSERT_TRUE(writeExecutable(lib + "/vboxusers.sh", "#!/bin/sh\nexit 3\n"));
    EXPECT_EQ(run("start"), 1);
    EXPECT_TRUE(readFile(logFile).contains("vboxusers.sh failed"))
        << readFile(logFile).toStdString();
    EXPECT_FALSE(QFile::exists(file("calls")));
}

// alice's guest ignores the ACPI button, so her VBoxAutostart --stop never
// ends: it is cut off after BRAMBLET_STOP_WAIT, then each machine still
// running is saved, or powered off when it cannot be saved. carol's stop,
// beside it, is not held up (the wait is long enough for a loaded machine to
// run her stand-in).
TEST_F(LinuxStartScript, AtShutdownWhatTheStopLeftRunningIsSavedElsePoweredOff) {
    ASSERT_TRUE(writeExecutable(autostart, R"(#!/bin/sh
echo "$BRAMBLET_TEST_USER $*" >>"$TEST_DIR/autostart calls"
case "$BRAMBLET_TEST_USER" in
alice) exec sleep 600 ;;
carol) echo "VM 'Lab' has saved its state." ;;
*) echo "VBoxAutostart: error: User is not allowed to autostart VMs" >&2; exit 1 ;;
esac
)"));
    ASSERT_TRUE(writeExecutable(vboxManage, R"(#!/bin/sh
echo "$BRAMBLET_TEST_USER $*" >>"$TEST_DIR/vboxmanage calls"
case "$BRAMBLET_TEST_USER $*" in
"alice list runningvms")
    echo '"Web" {11111111-1111-1111-1111-111111111111}'
    echo '"Stuck {x}" {22222222-2222-2222-2222-222222222222}' ;;
"alice controlvm 22222222-2222-2222-2222-222222222222 savestate") exit 1 ;;
esac
exit 0
)"));
    EXPECT_EQ(run("stop", {{"BRAMBLET_STOP_WAIT", "10"}}), 0);
    const QStringList lines = logLines();
    expectBlock(lines, own(lines, "Stopped the machines of carol"),
                {"carol: VM 'Lab' has saved its state."});
    EXPECT_TRUE(lines.contains(own(lines, "Stopping the machines of alice failed (status 124: not "
                                          "done within 10 s)")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(own(lines, "alice: machine {11111111-1111-1111-1111-111111111111} "
                                          "was still running after its stop type: saved its "
                                          "state")));
    EXPECT_TRUE(lines.contains(own(lines, "alice: machine {22222222-2222-2222-2222-222222222222} "
                                          "was still running after its stop type and could not "
                                          "be saved: powered off")));
    EXPECT_EQ(lines.last(), "Every user's stop has ended");

    QStringList calls = readFile(file("vboxmanage calls")).split('\n', Qt::SkipEmptyParts);
    calls.sort();
    EXPECT_EQ(calls, (QStringList{"alice controlvm 11111111-1111-1111-1111-111111111111 savestate",
                                  "alice controlvm 22222222-2222-2222-2222-222222222222 poweroff",
                                  "alice controlvm 22222222-2222-2222-2222-222222222222 savestate",
                                  "alice list runningvms", "bob list runningvms",
                                  "carol list runningvms"}));
    const QString stop = " --stop --verbose --config " + config;
    EXPECT_TRUE(readFile(file("autostart calls")).contains("alice" + stop));

    const BootLog::LastBoot boot = BootLog::parse(lines);
    EXPECT_TRUE(boot.stopped);
    EXPECT_TRUE(boot.killed.isEmpty()) << boot.killed.join('\n').toStdString();
    ASSERT_EQ(boot.stops.size(), 3);
}

// A name the script cannot pass on as one word is left out with the reason,
// never split: "h2 root" must not become a run as root. The others still run.
// The script judges each name as install and doctor do, so what they foretell
// is what the boot does.
TEST_F(LinuxStartScript, LeavesOutUserNamesItCannotCarry) {
    ASSERT_TRUE(writeExecutable(autostart, "#!/bin/sh\necho \"ran as $BRAMBLET_TEST_USER\"\n"));
    const struct {
        QByteArray name;
        const char* reason;
    } cases[] = {
        {"h2 root", "the name holds a blank"},
        {"tab\troot", "the name holds a blank"},
        {"nb\xc2\xa0root", "the name holds a blank"},       // U+00A0
        {"line\xe2\x80\xa8root", "the name holds a blank"}, // U+2028
        {"nel\xc2\x85root", "the name holds a blank"},      // U+0085
        {"ideo\xe3\x80\x80root", "the name holds a blank"}, // U+3000
        {"-rf", "the name begins with '-'"},
        {"esc\x1b]0;x", "the name holds a control character"},
        {"csi\xc2\x9b"
         "0m",
         "the name holds a control character"}, // U+009B
        {"caf\xe9", "the name is not UTF-8"},
        {"rep\xef\xbf\xbd", "the name is not UTF-8"}, // U+FFFD
    };
    for (const auto& c : cases)
        EXPECT_EQ(StartUserName::unsafeReason(QString::fromUtf8(c.name)).toStdString(), c.reason)
            << c.name.toStdString();
    const QByteArray accented = "jos\xc3\xa9"; // carried as it is
    EXPECT_TRUE(StartUserName::unsafeReason(QString::fromUtf8(accented)).isEmpty());
    QByteArray users = "#!/bin/sh\nprintf '%s\\n' alice '" + accented + "'";
    for (const auto& c : cases)
        users += " '" + c.name + "'";
    // The bytes as they are: one name is not UTF-8.
    QFile script(lib + "/vboxusers.sh");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(users + "\n");
    script.close();

    for (const char* action : {"start", "stop"}) {
        QFile::remove(logFile);
        QFile::remove(file("runasuser calls"));
        EXPECT_EQ(run(action), 0) << action;
        QFile logged(logFile);
        ASSERT_TRUE(logged.open(QIODevice::ReadOnly));
        const QByteArray log = logged.readAll();
        for (const auto& c : cases)
            EXPECT_TRUE(log.contains("Left out user " + c.name + ": " + c.reason))
                << c.reason << "\n"
                << log.toStdString();
        // Only alice ran; no part of a left-out name was passed on.
        QStringList ran;
        for (const QString& call :
             readFile(file("runasuser calls")).split('\n', Qt::SkipEmptyParts))
            ran << call.section(' ', 0, 0);
        ran.removeDuplicates();
        ran.sort(); // the users run side by side
        EXPECT_EQ(ran, (QStringList{"alice", QString::fromUtf8(accented)})) << action;
    }
}

// alice's VBoxAutostart never ends (a start delay of 4294967295 s): her start
// is ended at the bound and told, and bob's and carol's are not held up. The
// run's token is on no command line.
TEST_F(LinuxStartScript, EndsAUsersStartThatOutrunsItsBound) {
    ASSERT_TRUE(writeExecutable(autostart, R"(#!/bin/sh
case "$BRAMBLET_TEST_USER" in
alice) echo "Machine 'Web' has been successfully started."; exec sleep 600 ;;
*) echo "Machine 'Lab' has been successfully started." ;;
esac
)"));
    EXPECT_EQ(run("start", {{"BRAMBLET_START_WAIT", "2"}}), 0);
    const QStringList lines = logLines();
    expectBlock(lines,
                own(lines, "Starting the machines of alice failed (status 124: still running "
                           "after 2 s, ended)"),
                {"alice: Machine 'Web' has been successfully started."});
    expectBlock(lines, own(lines, "Started the machines of bob"),
                {"bob: Machine 'Lab' has been successfully started."});
    const BootLog::LastBoot boot = BootLog::parse(lines);
    ASSERT_EQ(boot.users.size(), 3);
    for (const BootLog::UserOutcome& user : boot.users)
        EXPECT_EQ(user.ok, user.user != "alice") << user.user.toStdString();
    EXPECT_FALSE(boot.allStarted());
    const QString token = own(lines, "").mid(6, 16);
    EXPECT_FALSE(readFile(file("runasuser calls")).contains(token));
}

// alice's VBoxAutostart floods 100 MB of output, bob's leaves a process behind
// that holds its output open for ten minutes, and carol's is an ordinary
// start. What is kept of alice's is bounded and the rest counted; bob's start
// ends when his VBoxAutostart does, told; carol's machines start all the same.
TEST_F(LinuxStartScript, AFloodedOrHeldOutputIsBoundedAndEveryUserIsTold) {
    ASSERT_TRUE(writeExecutable(autostart, R"(#!/bin/sh
case "$BRAMBLET_TEST_USER" in
alice) head -c 100000000 /dev/zero | tr '\0' 'x' ;;
bob) sleep 600 & echo $! >"$TEST_DIR/held"; echo "VM 'Mail' has been successfully started." ;;
carol) echo "VM 'Lab' has been successfully started." ;;
esac
)"));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(run("start", {{"BRAMBLET_CAPTURE_BYTES", "4096"}}), 0);
    const QString held = readFile(file("held")).trimmed();
    if (!held.isEmpty())
        QProcess::execute("kill", {held});
    // Far from the ten minutes bob's left-over process holds the output.
    EXPECT_LT(timer.elapsed(), 300000);
    const QStringList lines = logLines();
    EXPECT_LT(readFile(logFile).size(), 64 * 1024);
    const qsizetype alice = lines.indexOf(own(lines, "Started the machines of alice"));
    ASSERT_GE(alice, 0) << lines.join('\n').left(4000).toStdString();
    EXPECT_EQ(lines.at(alice + 1), "alice: " + QString(4096, 'x'));
    EXPECT_EQ(lines.at(alice + 2), "alice: (Bramblet: 99995904 more bytes of its output were "
                                   "dropped (kept: the first 4096))");
    expectBlock(lines, own(lines, "Started the machines of bob"),
                {"bob: VM 'Mail' has been successfully started.",
                 "bob: (Bramblet: a process it left running still held its output open; the "
                 "rest is not read)"});
    expectBlock(lines, own(lines, "Started the machines of carol"),
                {"carol: VM 'Lab' has been successfully started."});
    EXPECT_EQ(lines.last(), "Every user's start has ended");
}
