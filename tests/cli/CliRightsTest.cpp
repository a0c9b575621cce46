// SPDX-License-Identifier: GPL-3.0-or-later
// Told, not guessed: without administrator rights a command says so first,
// before anything it would find wrong on the way; `set` warns of a policy
// that refuses the machine's owner, as the window does.
#include "CliFixture.h"

#include "autostart/AutostartConfig.h"
#include "vbox/VBoxManage.h"

#include <QFile>

TEST_F(CliTest, WithoutRightsEveryChangeSaysSoFirst) {
    machine("alice", "Web", true);
    const QString file = sandbox.root() + "/service.json";
    ASSERT_TRUE(writeFile(file, R"({"service": {"installed": true}})"));
    // Even VirtualBox missing comes second.
    ASSERT_TRUE(QFile::rename(VBoxManage::toolPath(), VBoxManage::toolPath() + ".gone"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRAMBLET_PRIVILEGES", "none");
    struct Case {
        QStringList arguments;
        QString said;
    };
    const QList<Case> cases{
        {{"install", "--yes"}, "'install' needs administrator rights: run it again with sudo"},
        {{"uninstall", "--yes"}, "'uninstall' needs administrator rights"},
        {{"set", "alice", "Web", "--autostart", "off"}, "'set' needs administrator rights"},
        {{"policy", "default", "allow"}, "'policy' needs administrator rights"},
        {{"apply", file}, "'apply' needs administrator rights"},
        // Not "no earlier boot": the journal cannot be read at all.
        {{"doctor", "--last-boot"},
         "reading the boot service's journal needs administrator "
         "rights"},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(c.arguments, env);
        EXPECT_EQ(run.code, 1) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.startsWith("bramblet-cli: " + c.said)) << run.err.toStdString();
    }
    // Reading needs none: apply --check still goes on to VirtualBox.
    const CliRun check = cli({"apply", file, "--check"}, env);
    EXPECT_TRUE(check.err.contains("VirtualBox is not installed")) << check.err.toStdString();
    EXPECT_FALSE(AutostartConfig().isInstalled());
}

TEST_F(CliTest, SetWarnsWhenThePolicyRefusesTheOwner) {
    machine("alice", "Web", false);
    machine("bob", "Db", false);
    AutostartConfig policy;
    policy.m_users["bob"] = user_attrib{true};
    policy.save();
    const QString refused = "the autostart policy refuses alice: this machine will not start at "
                            "boot";
    const CliRun set = cli({"set", "alice", "Web", "--autostart", "on"});
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    EXPECT_TRUE(set.err.startsWith("bramblet-cli: warning: Web: " + refused))
        << set.err.toStdString();
    const CliRun json = cli({"set", "alice", "Web", "--autostart", "on", "--json"});
    EXPECT_TRUE(json.json()["warning"].toString().startsWith(refused)) << json.out.toStdString();
    // Allowed, or set not to start: no word of it.
    const CliRun allowed = cli({"set", "bob", "Db", "--autostart", "on"});
    EXPECT_FALSE(allowed.err.contains("warning")) << allowed.err.toStdString();
    const CliRun off = cli({"set", "alice", "Web", "--autostart", "off"});
    EXPECT_FALSE(off.err.contains("warning")) << off.err.toStdString();
}
