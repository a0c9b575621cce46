// SPDX-License-Identifier: GPL-3.0-or-later

#include "PrivilegedFixture.h"

#include "privileged/AuthorizationLayer.h"
#include "support/Shell.h"

#include <QFileInfo>

#include <csignal>

using Answer = MechanismScript::Answer;

TEST_F(PrivilegedTest, FirstCommandAsksQuietlyThenWithDialogAndLaterOnesDoNotAsk) {
    Authorise& authorise = Authorise::shared();
    // The shared Authorise has no reference before its first command, so this execute must create
    // one.
    EXPECT_EQ(authorise.m_auth, nullptr);

    EXPECT_EQ(authorise.execute("echo first"), "first\n");
    // The first request is made quietly and, when that is not enough, again with a dialog.
    EXPECT_EQ(m_script->requests, QStringList({"quiet", "dialog"}));
    EXPECT_EQ(authorise.m_status, 0);
    const AuthorizationRef reference = authorise.m_auth;
    EXPECT_NE(reference, nullptr);

    // A right granted moments ago is not checked again.
    EXPECT_EQ(authorise.execute("echo second"), "second\n");
    EXPECT_EQ(m_script->requests, QStringList({"quiet", "dialog"}));
    // The reference made for the first command is kept and reused, not made again.
    EXPECT_EQ(authorise.m_auth, reference) << "one reference for the life of the process";
}

TEST_F(PrivilegedTest, CancelledRightsRunNothingLogFailureAndAreAskedForAgain) {
    m_script->interactiveAnswer = Answer::Cancel;
    const QString marker = path("ran");
    const QString command = "touch " + shellQuoted(marker);

    // With the dialog cancelled nothing is launched, the marker is not created, and the log holds
    // the command followed by "Failed!!".
    EXPECT_EQ(runPrivileged(command), QString());
    EXPECT_EQ(Authorise::shared().m_status, -1);
    EXPECT_EQ(m_script->launches, 0);
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_EQ(commandLog(), QStringList({command, "Failed!!"}));

    m_script->interactiveAnswer = Answer::Grant;
    EXPECT_EQ(runPrivileged(command), QString());
    // The refused request is not kept: the next command asks quietly and then by dialog again.
    EXPECT_EQ(m_script->requests, QStringList({"quiet", "dialog", "quiet", "dialog"}));
    EXPECT_EQ(Authorise::shared().m_status, 0);
    EXPECT_TRUE(QFileInfo::exists(marker));
    EXPECT_EQ(commandLog(), QStringList({command, "Failed!!", command}))
        << "a command that prints nothing logs only its text";
}

TEST_F(PrivilegedTest, RightsWithdrawnAfterASuccessAreLoggedAsFailure) {
    EXPECT_EQ(runPrivileged("echo fine"), "fine\n");
    ASSERT_EQ(Authorise::shared().m_status, 0);

    // The kept right expires and the administrator cancels the new dialog: the
    // earlier success must not make this attempt look started.
    m_script->granted = false;
    m_script->interactiveAnswer = Answer::Cancel;
    EXPECT_EQ(runPrivileged("echo again"), QString());
    EXPECT_EQ(Authorise::shared().m_status, -1);
    // Logged output has its newline written as the two characters \n.
    EXPECT_EQ(commandLog(), QStringList({"echo fine", "fine\\n", "echo again", "Failed!!"}));
}

TEST_F(PrivilegedTest, ReturnsStandardOutputOnlyAsStartedCommandsPrintIt) {
    struct Case {
        const char* command;
        QString output;
    };
    const QList<Case> cases = {
        {"echo out; echo err >&2; exit 3", "out\n"},              // failing command: still started
        {"printf 'ab\\0cd'", "ab"},                               // text ends at a zero byte
        {"printf 'a\\377b'", QString("a") + QChar(0xFFFD) + "b"}, // invalid UTF-8
        {"printf 'gr\\303\\274n'", QString::fromUtf8("gr\xc3\xbcn")},
        {"true", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Authorise::shared().execute(c.command), c.output);
        EXPECT_EQ(Authorise::shared().m_status, 0);
    }
}

TEST_F(PrivilegedTest, LongOutputComesBackWholeAndIsEchoedOnlyToATerminal) {
    const QString command = "head -c 5000 /dev/zero | tr '\\0' x";
    QString output;
    // capturedTerminal and capturedStdout differ only in where standard output goes; output is
    // echoed to a terminal and not into a file.
    const QByteArray echoed = capturedTerminal([&] { output = runPrivileged(command); });
    EXPECT_EQ(output, QString(5000, 'x'));
    EXPECT_EQ(echoed, QByteArray(5000, 'x'));
    EXPECT_EQ(commandLog(), QStringList({command, QString(5000, 'x')}));

    // Standard output into a file (a desktop session's log): nothing piles up there.
    const QByteArray logged = capturedStdout([&] { output = runPrivileged(command); });
    EXPECT_EQ(output, QString(5000, 'x'));
    EXPECT_TRUE(logged.isEmpty()) << logged.size() << " bytes echoed into a file";
}

TEST_F(PrivilegedTest, OverlongCommandIsRefusedNeverCutShort) {
    const QString marker = path("ran");
    // The " #" makes any padding after it a shell comment, so every command built from this one
    // only touches the marker.
    const QString run = "touch " + shellQuoted(marker) + " #";
    // Counted in UTF-8 bytes: 2 bytes for each 'é'.
    const QString tooLong = run + QString((4096 - run.size() + 1) / 2, QChar(0xE9));
    ASSERT_GT(tooLong.toUtf8().size(), 4095);
    ASSERT_LT(tooLong.size(), 4096);

    EXPECT_EQ(runPrivileged(tooLong), QString());
    EXPECT_EQ(Authorise::shared().m_status, -1);
    EXPECT_FALSE(QFileInfo::exists(marker));
    // The length is checked before any rights are asked for.
    EXPECT_TRUE(m_script->requests.isEmpty()) << "nobody is asked for a command that cannot run";
    EXPECT_EQ(commandLog(), QStringList({tooLong, "Failed!!"}));

    // A plain ASCII command of 5000 characters is refused too.
    EXPECT_EQ(runPrivileged(QString(run + "x").leftJustified(5000, 'x')), QString());
    EXPECT_FALSE(QFileInfo::exists(marker));

    // A zero byte would end the command early just the same.
    EXPECT_EQ(Authorise::shared().execute(QString("touch ") + shellQuoted(marker) + QChar(0) +
                                          "; rm -rf nothing"),
              QString());
    EXPECT_EQ(Authorise::shared().m_status, -1);
    EXPECT_FALSE(QFileInfo::exists(marker));

    // The longest command that fits still runs.
    const QString longest = run.leftJustified(4095, 'x');
    EXPECT_EQ(Authorise::shared().execute(longest), QString());
    EXPECT_EQ(Authorise::shared().m_status, 0);
    EXPECT_TRUE(QFileInfo::exists(marker));
}

TEST_F(PrivilegedTest, LaunchFailureIsReported) {
    class Unlaunchable : public PrivilegeMechanism {
    public:
        bool requestRights(bool) override { return true; }
        bool launch(const QByteArray&, const QList<QByteArray>&, ChildProcess&) override {
            return false;
        }
    };
    // This mechanism grants rights but never launches, so the failure comes from the launch alone.
    Authorise::shared().setMechanism(std::make_unique<Unlaunchable>());
    EXPECT_EQ(runPrivileged("echo never"), QString());
    EXPECT_EQ(Authorise::shared().m_status, -1);
    EXPECT_EQ(commandLog(), QStringList({"echo never", "Failed!!"}));
}

// The C-level layer keeps its fixed-buffer contract for callers that have one.
TEST_F(PrivilegedTest, FixedBufferKeepsRoomForTheZeroAndEchoesEverything) {
    ScriptedMechanism mechanism(m_script);
    const AuthorizationRef reference = createAuthorization("", &mechanism);
    ASSERT_NE(reference, nullptr);
    m_script->interactiveAnswer = Answer::Grant;
    EXPECT_EQ(requestAdminRights(reference, "", true), 0);

    char buffer[8];
    // length goes in as the buffer's size, 8, and comes back as 7, the bytes kept before the zero;
    // the terminal still gets all ten digits and the newline.
    std::size_t length = sizeof buffer;
    int result = -2;
    const QByteArray echoed = capturedTerminal(
        [&] { result = executeShellCommand(reference, "echo 0123456789", buffer, &length); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(length, 7u);
    EXPECT_STREQ(buffer, "0123456");
    EXPECT_EQ(echoed, "0123456789\n");

    EXPECT_EQ(executeShellCommand(reference, "exit 0", nullptr, nullptr), 0);
    // 4096 spaces are one byte over the limit, so they are refused with -1.
    EXPECT_EQ(executeShellCommand(reference, std::string(4096, ' ').c_str(), nullptr, nullptr), -1);
    freeAuthorization(reference);

    // A null reference or null mechanism is refused without asking anyone.
    EXPECT_EQ(requestAdminRights(nullptr, "", false), -1);
    EXPECT_EQ(executeShellCommand(nullptr, "true", nullptr, nullptr), -1);
    EXPECT_EQ(createAuthorization("", nullptr), nullptr);
}

// Someone reading the program's output went away (a pipe into `head`, a closed
// terminal): echoing a command's output must not end the program between two
// commands of a sequence.
TEST_F(PrivilegedTest, StandardOutputNobodyReadsDoesNotEndTheProgram) {
    // Runs in a child process: standard output becomes a pipe whose read end is already closed,
    // and both commands must still return their output and leave SIGPIPE unblocked; exit 3 means
    // no pipe could be made, exit 2 a failed check.
    EXPECT_EXIT(
        {
            int pipeFds[2];
            if (pipe(pipeFds) != 0)
                _exit(3);
            close(pipeFds[0]);
            dup2(pipeFds[1], STDOUT_FILENO);
            const QString first = Authorise::shared().execute("echo first");
            const QString second = runPrivileged("echo second");
            sigset_t blocked;
            sigprocmask(SIG_SETMASK, nullptr, &blocked);
            const bool restored = sigismember(&blocked, SIGPIPE) == 0;
            _exit(first == "first\n" && second == "second\n" && restored ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}
