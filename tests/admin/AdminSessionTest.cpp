// SPDX-License-Identifier: GPL-3.0-or-later
// The window's one helper session: pkexec (here a stand-in that counts its
// runs, each one a prompt under auth_admin) is run once, and every later read
// and change goes to the same helper without asking again. Without a polkit
// agent the window is told so once, with what works, and nothing is retried.

#include "AdminFixture.h"

#include "privileged/Authorise.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"

#include <QDir>

namespace {

class SessionTest : public AdminTest {
protected:
    void SetUp() override {
        AdminTest::SetUp();
        SystemPaths::setSandboxRoot(root());
        helperPath = adminHelperPath().value_or(QString());
        ASSERT_FALSE(helperPath.isEmpty());
        const QString r = shellQuoted(root());
        // pkexec: counts itself, then runs the helper, or without an agent
        // says what polkit's pkexec says and exits 127.
        ASSERT_TRUE(writeExecutable(
            path("/usr/bin/pkexec"),
            "#!/bin/sh\n"
            "echo \"$*\" >> " +
                r +
                "/pkexec.calls\n"
                "if [ -e " +
                r +
                "/no-agent ]; then\n"
                "  echo 'Error creating textual authentication agent: Error opening current "
                "controlling terminal for the process (`/dev/tty'\"'\"'): No such device or "
                "address' >&2\n"
                "  exit 127\n"
                "fi\n"
                "exec \"$@\"\n"));
        ASSERT_TRUE(writeExecutable(path("/usr/bin/journalctl"),
                                    "#!/bin/sh\necho \"journal of boot $3\"\n"));
        Authorise::shared().setMechanism(makePkexecMechanism(path("/usr/bin/pkexec"), helperPath));
        Authorise::shared().setSessionMode(true);
    }
    void TearDown() override {
        Authorise::shared().setSessionMode(false);
        Authorise::shared().setMechanism(makeDefaultMechanism());
        SystemPaths::setSandboxRoot(QString());
    }
    QStringList pkexecCalls() const {
        return readFile(path("/pkexec.calls")).split('\n', Qt::SkipEmptyParts);
    }

    ScopedEnv m_bundle{"BRAMBLET_BUNDLE", QStringLiteral(BRAMBLET_BUILD_ROOT)};
    ScopedEnv m_host{"BRAMBLET_HOST", QStringLiteral("linux")};
    QString helperPath;
};

} // namespace

TEST_F(SessionTest, AsksOnceThenReadsAndChangesWithoutAskingAgain) {
    for (const QString boot : {"0", "-1", "-2"}) {
        const ToolOutcome read = Authorise::shared().runOperation({"journal", boot});
        ASSERT_TRUE(read.succeeded()) << read.failure().toStdString();
        EXPECT_EQ(read.output, "journal of boot " + boot + "\n");
    }
    const ToolOutcome change =
        Authorise::shared().runOperation({"policy-write", "none"}, "default_policy = allow\n");
    ASSERT_TRUE(change.succeeded()) << change.failure().toStdString();
    EXPECT_EQ(readFile(path("/etc/bramblet/policy.ini")), "default_policy = allow\n");
    // A refused request is answered in the session too, and asks nothing.
    const ToolOutcome refused = Authorise::shared().runOperation({"/bin/sh", "-c", "id"});
    EXPECT_TRUE(refused.started);
    EXPECT_EQ(refused.exitStatus, 64);

    EXPECT_EQ(pkexecCalls(), QStringList({helperPath + " --serve"}));
    EXPECT_EQ(Authorise::shared().sessionStarts(), 1);
}

TEST_F(SessionTest, WithoutAnAgentSaysSoOnceAndNeverRetries) {
    ASSERT_TRUE(writeFile(path("/no-agent"), ""));
    QStringList messages;
    for (int i = 0; i < 5; ++i) {
        const ToolOutcome outcome = Authorise::shared().runOperation({"journal", "0"});
        EXPECT_FALSE(outcome.started);
        messages << outcome.notRunReason;
    }
    EXPECT_EQ(pkexecCalls().size(), 1);
    EXPECT_EQ(Authorise::shared().sessionStarts(), 1);
    messages.removeDuplicates();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("no polkit authentication agent"))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("sudo bramblet-cli")) << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains("administrator rights refused")) << messages[0].toStdString();
}
