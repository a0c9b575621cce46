// SPDX-License-Identifier: GPL-3.0-or-later

#include "PrivilegedFixture.h"

#include "privileged/PrivilegeChoice.h"
#include "support/Shell.h"

namespace {

const QString kPolicy = QStringLiteral("usr/share/polkit-1/actions/org.bramblet.administer.policy");

// Records each call as "arg|arg|...", then behaves like pkexec (polkit 122):
// refuses (exit 127 with its message) while <root>/refuse exists, else runs
// the program it was given.
QString fakePkexec(const QString& root) {
    const QString r = shellQuoted(root);
    return "#!/bin/sh\n"
           "{ printf '%s|' \"$@\"; echo; } >> " +
           r +
           "/pkexec.calls\n"
           "if [ -e " +
           r +
           "/refuse ]; then\n"
           "  echo 'Error executing command as another user: Not authorized' >&2\n"
           "  echo 'This incident has been reported.' >&2\n"
           "  exit 127\n"
           "fi\n"
           "exec \"$@\"\n";
}

// The shipped action with the helper's path filled in, as an install makes it.
QByteArray actionNaming(const QString& helper) {
    QByteArray text = readFile(QStringLiteral(POLKIT_ACTION_TEMPLATE)).toUtf8();
    return text.replace("@BRAMBLET_ADMIN_PATH@", helper.toUtf8());
}

} // namespace

class PkexecMechanismTest : public PrivilegedTest {
protected:
    void SetUp() override {
        PrivilegedTest::SetUp();
        ASSERT_TRUE(writeExecutable(path("usr/bin/pkexec"), fakePkexec(m_root.path())));
        Authorise::shared().setMechanism(
            makePkexecMechanism(path("usr/bin/pkexec"), QStringLiteral(BRAMBLET_ADMIN_HELPER)));
    }

    QStringList pkexecCalls() const {
        return readFile(path("pkexec.calls")).split('\n', Qt::SkipEmptyParts);
    }
    void refuse(bool refused) {
        if (refused)
            QFile(path("refuse")).open(QIODevice::WriteOnly);
        else
            QFile::remove(path("refuse"));
    }

    const QString m_helper = QStringLiteral(BRAMBLET_ADMIN_HELPER);
};

TEST_F(PkexecMechanismTest, AsksOnceThenRunsEachCommandThroughTheHelper) {
    EXPECT_EQ(runAsHelper("echo 'as root'").output, "as root\n");
    EXPECT_EQ(runAsHelper("echo again").output, "again\n");
    EXPECT_EQ(pkexecCalls(), QStringList({m_helper + "|--check|", m_helper + "|journal|0|",
                                          m_helper + "|journal|0|"}));
}

TEST_F(PkexecMechanismTest, RefusedAtTheFirstRequestRunsNothing) {
    refuse(true);
    const ToolOutcome outcome = runAsHelper("echo never");
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(outcome.notRunReason,
              "administrator rights refused: polkit did not authorize this account");
    EXPECT_EQ(pkexecCalls(), QStringList({m_helper + "|--check|"}));
    EXPECT_EQ(commandLog(), QStringList({"bramblet-admin journal 0", "Failed!!"}));
}

// Once polkit's kept right has run out, pkexec asks again for the command
// itself; a refusal then is no run of the command, and the next command asks
// afresh. The command's own exit status 127 is the command's.
TEST_F(PkexecMechanismTest, RefusalOfALaterCommandIsNotARunButTheCommandsOwn127Is) {
    EXPECT_TRUE(runAsHelper("true").succeeded());
    refuse(true);
    const ToolOutcome refused = runAsHelper("echo never");
    EXPECT_FALSE(refused.started);
    EXPECT_TRUE(refused.failure().startsWith(
        "not run: Error executing command as another user: Not authorized"))
        << refused.failure().toStdString();

    refuse(false);
    const ToolOutcome own = runAsHelper("echo mine >&2; exit 127");
    EXPECT_TRUE(own.started);
    EXPECT_EQ(own.exitStatus, 127);
    EXPECT_EQ(pkexecCalls().mid(2), QStringList({m_helper + "|journal|0|", m_helper + "|--check|",
                                                 m_helper + "|journal|0|"}));
}

// pkexec asks about each command by itself, so nothing is run again: a
// command failing by itself ran once, and a refused one never ran.
TEST_F(PkexecMechanismTest, CommandRunsOnceAndARefusalIsNotRunAgain) {
    struct Case {
        const char* name;
        bool refused;
        int exitStatus;
        QString errorOutput;
        int runs;
    };
    const QList<Case> cases{
        {"succeeds", false, 0, "", 1},
        {"fails by itself", false, 1, "oops\n", 1},
        {"refused", true, -1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* file : {"pkexec.calls", "ran"})
            QFile::remove(path(file));
        refuse(false);
        Authorise::shared().setMechanism(
            makePkexecMechanism(path("usr/bin/pkexec"), QStringLiteral(BRAMBLET_ADMIN_HELPER)));
        ASSERT_TRUE(runAsHelper("true").succeeded());
        refuse(c.refused);
        const QString command = "echo ran >> " + shellQuoted(path("ran")) +
                                (c.exitStatus == 1 ? "; echo oops >&2; exit 1" : "");

        const ToolOutcome outcome = runAsHelper(command);
        EXPECT_EQ(outcome.started, !c.refused) << outcome.failure().toStdString();
        EXPECT_EQ(outcome.exitStatus, c.exitStatus);
        if (outcome.started) {
            EXPECT_EQ(outcome.errorOutput, c.errorOutput);
        }
        EXPECT_EQ(readFile(path("ran")), QString("ran\n").repeated(c.runs));
        EXPECT_EQ(pkexecCalls().mid(2), QStringList({m_helper + "|journal|0|"}));
    }
}

// What pkexec runs as root, the helper, takes only its own operations: see
// tests/admin (AdminRefusalTest.cpp).

TEST(PrivilegeChoice, TheWindowUsesPkexecOnlyInAGraphicalSessionWithItsActionInstalled) {
    struct Case {
        PrivilegeFacts facts;
        PrivilegeKind kind;
    };
    const QList<Case> cases{
        {{true, false, true, true}, PrivilegeKind::Direct},
        {{false, true, true, true}, PrivilegeKind::Direct},
        {{false, false, true, true}, PrivilegeKind::Pkexec},
        {{false, false, false, true}, PrivilegeKind::Sudo},
        {{false, false, true, false}, PrivilegeKind::Sudo},
        {{false, false, false, false}, PrivilegeKind::Sudo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.facts.root << c.facts.sandboxDirect
                                          << c.facts.graphicalSession << c.facts.pkexecReady);
        EXPECT_EQ(windowPrivilegeKind(c.facts), c.kind);
    }
}

TEST(PrivilegeChoice, TheActionMustNameExactlyThisHelper) {
    const QString helper = QStringLiteral("/usr/libexec/bramblet/bramblet-admin");
    EXPECT_TRUE(actionNamesHelper(actionNaming(helper), helper));
    // Another install's action (another prefix), a longer path, a mention elsewhere.
    EXPECT_FALSE(
        actionNamesHelper(actionNaming("/usr/local/libexec/bramblet/bramblet-admin"), helper));
    EXPECT_FALSE(actionNamesHelper(actionNaming(helper + "-old"), helper));
    EXPECT_FALSE(actionNamesHelper(
        actionNaming("/x").replace("<message>", "<message>" + helper.toUtf8()), helper));
    EXPECT_FALSE(actionNamesHelper(QByteArray(), helper));
}

// The helper beside the program and the installed action naming it (looked up
// beneath the sandbox root here) must both be there, besides pkexec.
TEST_F(PkexecMechanismTest, SetupNeedsPkexecTheHelperAndAnActionNamingIt) {
    const ScopedEnv noBundle{"BRAMBLET_BUNDLE", std::nullopt};
    EXPECT_FALSE(pkexecSetup()) << "no action installed";
    ASSERT_TRUE(writeFile(path(kPolicy),
                          QString::fromUtf8(actionNaming("/usr/libexec/bramblet/bramblet-admin"))));
    EXPECT_FALSE(pkexecSetup()) << "the action names another install's helper";
    ASSERT_TRUE(writeFile(path(kPolicy), QString::fromUtf8(actionNaming(m_helper))));
    const auto setup = pkexecSetup();
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->pkexec, path("usr/bin/pkexec"));
    EXPECT_EQ(setup->helper, m_helper);
    const ScopedEnv emptyBundle{"BRAMBLET_BUNDLE", m_root.path()};
    EXPECT_FALSE(pkexecSetup()) << "no helper beside the program";
}
