// SPDX-License-Identifier: GPL-3.0-or-later
// The helper runs only its own operations, each with arguments inside what
// that operation may touch: a shell line, another program, another unit, root,
// a name that is no user, a path or a number out of place is refused with
// exit status 64, a message saying so, and nothing done.

#include "AdminFixture.h"

#include "privileged/AdminProtocol.h"

#include <QDir>

TEST_F(AdminTest, RefusesShellLinesAndEveryArgumentOutsideItsOperation) {
    ASSERT_TRUE(QDir().mkpath(path("/home/alice")));
    const QString uuid = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000abcd");
    struct Case {
        QStringList arguments;
        QByteArray input;
    };
    const QList<Case> cases{
        // Shell lines and programs of the caller's.
        {{"/bin/sh", "-c", "touch " + path("/ran")}, {}},
        {{"sh", "-c", "id"}, {}},
        {{"-c", "id"}, {}},
        {{"/usr/bin/id"}, {}},
        {{}, {}},
        {{"frobnicate"}, {}},
        {{"--check", "more"}, {}},
        {{"--announce", "not;hex", "--check"}, {}},
        {{"--serve", "extra"}, {}},
        // The policy: a digest or none, and text of a policy's size.
        {{"policy-write"}, "default_policy=true\n"},
        {{"policy-write", "abc"}, "default_policy=true\n"},
        {{"policy-write", "none", "/etc/shadow"}, "default_policy=true\n"},
        {{"policy-write", "none"}, QByteArray(70 * 1024, 'x')},
        {{"policy-write", "none"}, QByteArray("default_policy=true\n\0", 21)},
        // Only a policy its strict reader takes in full.
        {{"policy-write", "none"}, "default_policy = allow\n[user alice]\nallow = maybe\n"},
        {{"policy-write", "none"}, "[General]\ndefault_policy=true\n"},
        // autostart.cfg: Bramblet's rendered text only, and no path.
        {{"config-write"}, "default_policy = allow\n"},
        {{"config-write", "/etc/passwd"}, renderedConfig()},
        {{"config-remove", "/etc/vbox/other"}, {}},
        // The unit: its own actions on its own unit only.
        {{"unit"}, {}},
        {{"unit", "stop"}, {}},
        {{"unit", "restart"}, {}},
        {{"unit", "enable", "ssh.service"}, {}},
        {{"unit", "mask"}, {}},
        // The journal: a boot offset.
        {{"journal"}, {}},
        {{"journal", "1"}, {}},
        {{"journal", "-1; id"}, {}},
        {{"journal", "0", "--unit=ssh"}, {}},
        // Another user's VirtualBox: an existing user, never root, a known program.
        {{"run-as-user", "root", "VBoxManage", "list", "vms"}, {}},
        {{"run-as-user", "nosuchuser", "VBoxManage", "list", "vms"}, {}},
        {{"run-as-user", "-u", "VBoxManage"}, {}},
        {{"run-as-user", "alice/..", "VBoxManage"}, {}},
        {{"run-as-user", "alice", "/bin/sh", "-c", "id"}, {}},
        {{"run-as-user", "alice", "VBoxHeadless", "--startvm", uuid}, {}},
        {{"run-as-user", "alice", "readvms", "00ff", "4", "60", "1000", "not-a-uuid"}, {}},
        {{"run-as-user", "alice", "readvms", "zz", "4", "60", "1000", uuid}, {}},
        {{"run-as-user", "alice", "autostart-db", "remove", "/"}, {}},
        {{"run-as-user", "alice", "autostart-db", "prepare", "relative", "yes", "no"}, {}},
        {{"run-as-user", "alice"}, {}},
        // The service: a machine count, its own options, absolute mount points.
        {{"install"}, renderedConfig()},
        {{"install", "0"}, renderedConfig()},
        {{"install", "1; reboot"}, renderedConfig()},
        {{"install", "1", "--volume", "relative/path"}, renderedConfig()},
        {{"install", "1", "--volume", "/mnt/a\nExecStart=/bin/sh"}, renderedConfig()},
        {{"install", "1", "--exec", "/bin/sh"}, renderedConfig()},
        {{"install", "1", "--stop-types", "savestate;id"}, renderedConfig()},
        {{"install", "1"}, "not Bramblet's configuration\n"},
        {{"uninstall", "--all"}, {}},
    };
    const QStringList before = listing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const HelperRun run = helper(c.arguments, c.input);
        EXPECT_EQ(run.code, AdminProtocol::kRefused) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("refused")) << run.err.toStdString();
        EXPECT_EQ(run.out, QString());
    }
    EXPECT_EQ(listing(), before);
    EXPECT_TRUE(systemctlCalls().isEmpty()) << systemctlCalls().join('\n').toStdString();
}

// The session takes the same operations, one framed request at a time, and
// refuses a request that is no frame of its form, or a nested session.
TEST_F(AdminTest, SessionAnswersEachRequestAndRefusesWhatOneShotRunsRefuse) {
    using namespace AdminProtocol;
    QByteArray requests;
    requests += frame(encodeRequest({{"--check"}, {}}));
    requests += frame(encodeRequest({{"/bin/sh", "-c", "id"}, {}}));
    requests += frame(encodeRequest({{"--serve"}, {}}));
    requests += frame(encodeRequest({{"policy-write", "none"}, "default_policy = allow\n"}));
    requests += frame("\xff\xff\xff\xff");
    const HelperRun run = helper({"--serve"}, requests);
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    QByteArray out = run.rawOut;
    QList<int> statuses;
    while (out.size() >= 4) {
        const quint32 size = quint32(quint8(out[0])) << 24 | quint32(quint8(out[1])) << 16 |
                             quint32(quint8(out[2])) << 8 | quint32(quint8(out[3]));
        const auto answer = decodeAnswer(out.mid(4, qsizetype(size)));
        ASSERT_TRUE(answer.has_value());
        statuses << answer->exitStatus;
        out = out.mid(4 + qsizetype(size));
    }
    EXPECT_EQ(statuses, QList<int>({0, kRefused, kRefused, 0, kRefused}));
    EXPECT_EQ(readFile(path("/etc/bramblet/policy.ini")), "default_policy = allow\n");
}
