// SPDX-License-Identifier: GPL-3.0-or-later

#include "PrivilegedFixture.h"

#include "support/Shell.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// Records each call as "arg|arg|... askpass=<SUDO_ASKPASS>" and behaves like
// sudo with a credential cache: "-n -v" succeeds once a password was accepted,
// "-A ... -v" runs past the askpass check only when the administrator
// "accepts", "-n -- tool args" runs the tool while the cache holds and
// otherwise says a password is required and exits 1, as sudo does. With
// <root>/listpw-always (sudoers "Defaults listpw=always") "-n -l" always wants
// a password; with <root>/warn sudo warns before it runs anything.
QString fakeSudo(const QString& root) {
    const QString r = shellQuoted(root);
    return "#!/bin/sh\n"
           "{ printf '%s|' \"$@\"; echo \" askpass=${SUDO_ASKPASS:-}\"; } >> " +
           r +
           "/sudo.calls\n"
           "[ -e " +
           r +
           "/warn ] && echo 'sudo: unable to resolve host bramblet-test: Name or service not "
           "known' >&2\n"
           // A rule that allows nothing but the rights check while <root>/forbidden exists.
           "if [ -e " +
           r +
           "/forbidden ] && [ \"$2\" != -v ]; then [ \"$2\" = -l ] || "
           "{ shift 2; echo \"Sorry, user $(id -un) is not allowed to execute '$*' as root.\" "
           ">&2; }; exit 1; fi\n"
           "case \"$1$2\" in\n"
           "  -A*) [ -x \"$SUDO_ASKPASS\" ] && [ -e " +
           r + "/accept ] && touch " + r +
           "/cache ;;\n"
           "  -n-v) [ -e " +
           r +
           "/cache ] ;;\n"
           "  -n-l) [ ! -e " +
           r + "/listpw-always ] && [ -e " + r +
           "/cache ] ;;\n"
           "  -n--) [ -e " +
           r +
           "/cache ] && shift 2 && exec \"$@\"\n"
           "        echo 'sudo: a password is required' >&2; exit 1 ;;\n"
           "  *) exit 1 ;;\n"
           "esac\n";
}

// The helper, told to announce on standard error that it started before it
// does anything; shown as "<announced>".
const QRegularExpression
    kAnnounced(QStringLiteral(R"(\|[^|]*/bramblet-admin\|--announce\|[0-9a-f]+\|)"));

} // namespace

class SudoMechanismTest : public PrivilegedTest {
protected:
    void SetUp() override {
        PrivilegedTest::SetUp();
        ASSERT_TRUE(writeExecutable(path("usr/bin/sudo"), fakeSudo(m_root.path())));
    }

    QStringList sudoCalls() const {
        return readFile(path("sudo.calls"))
            .replace(kAnnounced, QStringLiteral("|<announced>|"))
            .split('\n', Qt::SkipEmptyParts);
    }

    void acceptPassword() { QFile(path("accept")).open(QIODevice::WriteOnly); }

    // The askpass dialog and the helper are looked up beside this test program.
    ScopedEnv m_noBundle{"BRAMBLET_BUNDLE", std::nullopt};
    ScopedEnv m_noPrivileges{"BRAMBLET_PRIVILEGES", std::nullopt};
    // The dialog is offered only in a graphical session (the fake sudo never shows it).
    ScopedEnv m_display{"DISPLAY", QStringLiteral(":bramblet-test")};
    ScopedEnv m_noWayland{"WAYLAND_DISPLAY", std::nullopt};
};

TEST_F(SudoMechanismTest, AsksSudoQuietlyThenThroughTheAskpassDialogAndKeepsItsCache) {
    acceptPassword();
    Authorise::shared().setMechanism(makeSudoMechanism());

    EXPECT_EQ(runAsHelper("echo 'as root'").output, "as root\n");
    const QStringList calls = sudoCalls();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0], "-n|-v| askpass=");
    EXPECT_TRUE(calls[1].startsWith("-A|-v| askpass=/")) << calls[1].toStdString();
    EXPECT_TRUE(calls[1].endsWith("/libexec/bramblet/bramblet-askpass")) << calls[1].toStdString();
    EXPECT_EQ(calls[2], "-n|--|<announced>|journal|0| askpass=");

    // Moments later the right is not checked again before the command.
    EXPECT_EQ(runAsHelper("echo again").output, "again\n");
    EXPECT_EQ(sudoCalls().mid(3), QStringList({"-n|--|<announced>|journal|0| askpass="}));
}

// A right checked moments ago may have lapsed since (or lapse while the
// command runs), and sudo's refusal and a command's own failure both exit
// with 1; "sudo -n -l" cannot tell them apart under "Defaults listpw=always".
// A command runs at most once, and one that ran is never reported as not run.
TEST_F(SudoMechanismTest, CommandRunsOnceAndOneThatRanIsNeverNotRun) {
    enum Condition { Listpw = 1, Warns = 2, LapsedBefore = 4, PasswordRefused = 8, Forbidden = 16 };
    struct Case {
        const char* name;
        QString command; // %1: the file each run of it appends to, %2: sudo's cache
        int conditions;
        bool started;
        int exitStatus;
        QString output;
        QString errorOutput;
        int runs;
        QStringList calls; // after the command's first one, "run" standing for it
    };
    const QList<Case> cases{
        {"succeeds, arguments intact",
         "echo ran >> %1; printf '%s|%s|%s\\n' \"$1\" \"$3\" \"it's\"",
         0,
         true,
         0,
         "-q|0|it's\n",
         "",
         1,
         {}},
        {"fails by itself",
         "echo ran >> %1; echo oops >&2; exit 1",
         Listpw,
         true,
         1,
         "",
         "oops\n",
         1,
         {}},
        {"fails by itself as the credential lapses",
         "echo ran >> %1; rm -f %2; echo oops >&2; exit 1",
         0,
         true,
         1,
         "",
         "oops\n",
         1,
         {}},
        {"fails by itself after sudo's warning",
         "echo ran >> %1; exit 1",
         Listpw | Warns,
         true,
         1,
         "",
         "sudo: unable to resolve host bramblet-test: Name or service not known\n",
         1,
         {}},
        {"refused before running, then fails by itself",
         "echo ran >> %1; echo oops >&2; exit 1",
         Listpw | LapsedBefore,
         true,
         1,
         "",
         "oops\n",
         1,
         {"-n|-v|", "-A|-v|", "run"}},
        {"refused before running, then succeeds",
         "echo ran >> %1",
         LapsedBefore,
         true,
         0,
         "",
         "",
         1,
         {"-n|-v|", "-A|-v|", "run"}},
        {"refused before running, then the password is refused",
         "echo ran >> %1",
         LapsedBefore | PasswordRefused,
         false,
         -1,
         "",
         "",
         0,
         {"-n|-v|", "-A|-v|"}},
        {"not allowed by the rules",
         "echo ran >> %1",
         Forbidden,
         false,
         -1,
         "",
         "",
         0,
         {"-n|-v|", "run"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* file :
             {"cache", "listpw-always", "warn", "sudo.calls", "ran", "forbidden"})
            QFile::remove(path(file));
        acceptPassword();
        Authorise::shared().setMechanism(makeSudoMechanism());
        ASSERT_TRUE(runAsHelper("true").succeeded()); // the right granted just now
        const auto mark = [&](const char* file) { QFile(path(file)).open(QIODevice::WriteOnly); };
        if (c.conditions & Listpw)
            mark("listpw-always");
        if (c.conditions & Warns)
            mark("warn");
        if (c.conditions & LapsedBefore)
            QFile::remove(path("cache"));
        if (c.conditions & PasswordRefused)
            QFile::remove(path("accept"));
        if (c.conditions & Forbidden)
            mark("forbidden");
        QFile::remove(path("sudo.calls"));
        const QString command = c.command.arg(shellQuoted(path("ran")), shellQuoted(path("cache")));

        const ToolOutcome outcome = runAsHelper(command);
        EXPECT_EQ(outcome.started, c.started) << outcome.failure().toStdString();
        EXPECT_EQ(Authorise::shared().m_status, c.started ? 0 : -1);
        EXPECT_EQ(readFile(path("ran")), QString("ran\n").repeated(c.runs));
        if (c.started) {
            EXPECT_EQ(outcome.exitStatus, c.exitStatus);
            EXPECT_EQ(outcome.output, c.output);
            EXPECT_EQ(outcome.errorOutput, c.errorOutput);
            EXPECT_FALSE(outcome.failure().startsWith("not run"))
                << outcome.failure().toStdString();
        }
        QStringList calls = sudoCalls();
        for (QString& call : calls) {
            call.remove(QRegularExpression(" askpass=.*$"));
            if (call == "-n|--|<announced>|journal|0|")
                call = "run";
        }
        EXPECT_EQ(calls, QStringList({"run"}) + c.calls);
        // The start line shows nowhere (sudo may quote the shell's arguments).
        const QString log = commandLog().join('\n');
        EXPECT_FALSE(log.contains(QRegularExpression(R"(bramblet-started [0-9a-f]+\\n)")))
            << log.toStdString();
    }
}

TEST_F(SudoMechanismTest, RefusedPasswordStartsNothing) {
    Authorise::shared().setMechanism(makeSudoMechanism());
    EXPECT_EQ(runAsHelper("echo never").output, QString());
    EXPECT_EQ(Authorise::shared().m_status, -1);
    EXPECT_EQ(sudoCalls().size(), 2);
    EXPECT_EQ(commandLog(), QStringList({"bramblet-admin journal 0", "Failed!!"}));
}

// sudo's own refusal after the rights check is no run of the command; the
// command's own failure is.
TEST_F(SudoMechanismTest, CommandSudoRefusesIsNotRunAndLogsSudosMessage) {
    acceptPassword();
    Authorise::shared().setMechanism(makeSudoMechanism());
    QFile(path("forbidden")).open(QIODevice::WriteOnly);
    const ToolOutcome refused = runAsHelper("echo never");
    EXPECT_FALSE(refused.started);
    EXPECT_EQ(Authorise::shared().m_status, -1);
    EXPECT_TRUE(refused.failure().startsWith("not run: Sorry, user "))
        << refused.failure().toStdString();
    const QStringList log = commandLog();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0], "bramblet-admin journal 0");
    EXPECT_EQ(log[1], "Failed!!");
    EXPECT_TRUE(log[2].contains("is not allowed to execute '") &&
                log[2].contains("/bramblet-admin --announce ") &&
                log[2].contains(" journal 0' as root."))
        << log[2].toStdString();

    QFile::remove(path("forbidden"));
    const ToolOutcome failed = runAsHelper("echo oops >&2; exit 1");
    EXPECT_TRUE(failed.started);
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_EQ(failed.failure(), "oops (exit status 1)");
    EXPECT_EQ(commandLog().mid(3),
              QStringList({"bramblet-admin journal 0", "exit status 1", "oops\\n"}));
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
        runAsHelper("true");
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
        const ToolOutcome outcome = runAsHelper("echo never");
        EXPECT_FALSE(outcome.started);
        EXPECT_EQ(outcome.notRunReason, c.reason);
        EXPECT_EQ(sudoCalls(), QStringList({"-n|-v| askpass="}));
    }
}
