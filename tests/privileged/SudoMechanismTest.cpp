#include "PrivilegedFixture.h"

#include "support/Shell.h"

#include <QFileInfo>

namespace {

// Records each call as "arg|arg|... askpass=<SUDO_ASKPASS>" and behaves like
// sudo with a credential cache: "-n -v" succeeds once a password was accepted,
// "-A ... -v" runs past the askpass check only when the administrator
// "accepts", "-n -- tool args" runs the tool while the cache holds.
QString fakeSudo(const QString& root) {
    const QString r = shellQuoted(root);
    return "#!/bin/sh\n"
           "{ printf '%s|' \"$@\"; echo \" askpass=${SUDO_ASKPASS:-}\"; } >> " +
           r +
           "/sudo.calls\n"
           // A rule that allows everything but commands naming "forbidden".
           "case \"$*\" in *forbidden*) if [ \"$2\" != -v ]; then [ \"$2\" = -l ] || "
           "echo \"Sorry, user $(id -un) is not allowed to execute '$3 $4 $5' as root.\" >&2; "
           "exit 1; fi ;; esac\n"
           "case \"$1\" in\n"
           "  -A) [ -x \"$SUDO_ASKPASS\" ] && [ -e " +
           r + "/accept ] && touch " + r +
           "/cache ;;\n"
           "  -n) if [ \"$2\" = -v ] || [ \"$2\" = -l ]; then [ -e " +
           r + "/cache ]; else [ -e " + r +
           "/cache ] && shift 2 && exec \"$@\"; fi ;;\n"
           "  *) exit 1 ;;\n"
           "esac\n";
}

} // namespace

class SudoMechanismTest : public PrivilegedTest {
protected:
    void SetUp() override {
        PrivilegedTest::SetUp();
        ASSERT_TRUE(writeExecutable(path("usr/bin/sudo"), fakeSudo(m_root.path())));
    }

    QStringList sudoCalls() const {
        return readFile(path("sudo.calls")).split('\n', Qt::SkipEmptyParts);
    }

    void acceptPassword() { QFile(path("accept")).open(QIODevice::WriteOnly); }

    // The askpass dialog is looked up beside this test program.
    ScopedEnv m_noBundle{"BRAMBLET_BUNDLE", std::nullopt};
    ScopedEnv m_noPrivileges{"BRAMBLET_PRIVILEGES", std::nullopt};
    // The dialog is offered only in a graphical session (the fake sudo never shows it).
    ScopedEnv m_display{"DISPLAY", QStringLiteral(":bramblet-test")};
    ScopedEnv m_noWayland{"WAYLAND_DISPLAY", std::nullopt};
};

TEST_F(SudoMechanismTest, AsksSudoQuietlyThenThroughTheAskpassDialogAndKeepsItsCache) {
    acceptPassword();
    Authorise::shared().setMechanism(makeSudoMechanism());

    EXPECT_EQ(Authorise::shared().execute("echo 'as root'"), "as root\n");
    const QStringList calls = sudoCalls();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0], "-n|-v| askpass=");
    EXPECT_TRUE(calls[1].startsWith("-A|-v| askpass=/")) << calls[1].toStdString();
    EXPECT_TRUE(calls[1].endsWith("/libexec/bramblet/bramblet-askpass")) << calls[1].toStdString();
    EXPECT_EQ(calls[2], "-n|--|/bin/sh|-c|echo 'as root'| askpass=");

    // Moments later the right is not checked again before the command.
    EXPECT_EQ(Authorise::shared().execute("echo again"), "again\n");
    EXPECT_EQ(sudoCalls().mid(3), QStringList({"-n|--|/bin/sh|-c|echo again| askpass="}));

    // The credential lapses meanwhile: sudo refuses the command without running
    // it, the right is asked for again and the command runs once.
    QFile::remove(path("cache"));
    EXPECT_EQ(Authorise::shared().execute("echo lapsed"), "lapsed\n");
    const QStringList lapsed = sudoCalls().mid(4);
    ASSERT_EQ(lapsed.size(), 5) << lapsed.join('\n').toStdString();
    EXPECT_EQ(lapsed[0], "-n|--|/bin/sh|-c|echo lapsed| askpass=");
    EXPECT_EQ(lapsed[1], "-n|-l|--|/bin/sh|-c|echo lapsed| askpass=");
    EXPECT_EQ(lapsed[2], "-n|-v| askpass=");
    EXPECT_TRUE(lapsed[3].startsWith("-A|-v|")) << lapsed[3].toStdString();
    EXPECT_EQ(lapsed[4], "-n|--|/bin/sh|-c|echo lapsed| askpass=");
}

TEST_F(SudoMechanismTest, RefusedPasswordStartsNothing) {
    Authorise::shared().setMechanism(makeSudoMechanism());
    EXPECT_EQ(runPrivileged("echo never"), QString());
    EXPECT_EQ(Authorise::shared().m_status, -1);
    EXPECT_EQ(sudoCalls().size(), 2);
    EXPECT_EQ(commandLog(), QStringList({"echo never", "Failed!!"}));
}

// sudo's own refusal after the rights check is no run of the command; the
// command's own failure is.
TEST_F(SudoMechanismTest, CommandSudoRefusesIsNotRunAndLogsSudosMessage) {
    acceptPassword();
    Authorise::shared().setMechanism(makeSudoMechanism());
    const ToolOutcome refused = runPrivilegedCommand("echo forbidden");
    EXPECT_FALSE(refused.started);
    EXPECT_EQ(Authorise::shared().m_status, -1);
    EXPECT_TRUE(refused.failure().startsWith("not run: Sorry, user "))
        << refused.failure().toStdString();
    const QStringList log = commandLog();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0], "echo forbidden");
    EXPECT_EQ(log[1], "Failed!!");
    EXPECT_TRUE(log[2].contains("is not allowed to execute '/bin/sh -c echo forbidden'"))
        << log[2].toStdString();

    const ToolOutcome failed = runPrivilegedCommand("echo oops >&2; exit 1");
    EXPECT_TRUE(failed.started);
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_EQ(failed.failure(), "oops (exit status 1)");
    EXPECT_EQ(commandLog().mid(3),
              QStringList({"echo oops >&2; exit 1", "exit status 1", "oops\\n"}));
}

TEST_F(SudoMechanismTest, DefaultIsDirectOnlyForRootOrTheSandboxedDemo) {
    const bool root = geteuid() == 0;
    struct Case {
        const char* privileges;
        bool expectSudo;
    };
    for (const Case& c : {Case{"", !root}, Case{"direct", false}}) {
        SCOPED_TRACE(c.privileges);
        QFile::remove(path("sudo.calls"));
        qputenv("BRAMBLET_PRIVILEGES", c.privileges);
        Authorise::shared().setMechanism(makeDefaultMechanism());
        Authorise::shared().execute("true");
        EXPECT_EQ(!sudoCalls().isEmpty(), c.expectSudo);
    }
}

// Without a display there is no dialog to ask through: the request fails at
// once, and the command line's refusal says how to get the rights.
TEST_F(SudoMechanismTest, WithoutDisplayAsksNoDialogAndTheCommandLineAdvisesSudo) {
    acceptPassword(); // a dialog, were one shown, would be accepted
    const ScopedEnv noDisplay{"DISPLAY", std::nullopt};
    struct Case {
        bool adviseSudo;
        const char* reason;
    };
    for (const Case& c : {Case{true, "this needs administrator rights: run it again with sudo"},
                          Case{false, "administrator rights refused"}}) {
        SCOPED_TRACE(c.reason);
        QFile::remove(path("sudo.calls"));
        Authorise::shared().setMechanism(makeSudoMechanism(c.adviseSudo));
        const ToolOutcome outcome = runPrivilegedCommand("echo never");
        EXPECT_FALSE(outcome.started);
        EXPECT_EQ(outcome.notRunReason, c.reason);
        EXPECT_EQ(sudoCalls(), QStringList({"-n|-v| askpass="}));
    }
}
