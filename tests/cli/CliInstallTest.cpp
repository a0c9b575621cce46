// SPDX-License-Identifier: GPL-3.0-or-later

// install and uninstall: the window's gathering, confirmation and outcome.

#include "CliFixture.h"

#include "autostart/AutostartConfig.h"
#include "support/Defaults.h"
#include "support/Volumes.h"
#include "testing/sandbox/HostileNames.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>

namespace {

bool allInstalled() {
    for (const QString& path : AutostartConfig().installedPaths())
        if (!QFile::exists(path))
            return false;
    return true;
}

// launchctl was asked to load the daemon (not only to unload it).
bool loadsDaemon(const QString& launchctlCalls) {
    return launchctlCalls.split('\n').contains("load " + AutostartConfig().installedPaths()[1]);
}

} // namespace

TEST_F(CliTest, InstallGathersEveryUsersAutostartMachines) {
    machine("alice", "Web", true, 10);
    machine("alice", "Quiet", false);
    machine("bob", "Web", true); // same name, other user: listed twice
    AutostartConfig policy;
    policy.m_users["alice"] = user_attrib{true};
    policy.m_users["jo-ann"] = user_attrib{true};
    policy.save();
    const QString volume = volumeForFile(settingsFileOf("alice", "Web")).value_or(QString());
    ASSERT_FALSE(volume.isEmpty());

    const CliRun run = cli({"install", "--yes"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // Only what the boot service will start is listed; bob has no entry and
    // the default policy denies him.
    EXPECT_TRUE(run.out.startsWith("VMs to be started at boot:\n  Web (alice)\n"
                                   "VMs set to start that will not start at boot:\n"
                                   "  Web (bob): user bob has no entry and the default policy is "
                                   "deny\n"))
        << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("Quiet"));
    EXPECT_TRUE(run.out.contains("Volumes holding them:\n  " + volume + "\n"));
    EXPECT_TRUE(run.out.contains("VirtualBox cannot read these user names):\n  jo-ann\n"));
    EXPECT_TRUE(run.out.contains("Start the VMs now: no (stored setting)"));
    EXPECT_TRUE(run.out.endsWith("Installed the boot service.\n"));

    EXPECT_TRUE(allInstalled());
    const QStringList paths = AutostartConfig().installedPaths();
    EXPECT_EQ(readFile(paths[0]), AutostartConfig().renderConfig());
    EXPECT_EQ(readFile(paths[2]), volume + "\n");
    EXPECT_FALSE(loadsDaemon(sandbox.launchctlCalls())) << sandbox.launchctlCalls().toStdString();

    const CliRun status = cli({"status", "--json"});
    EXPECT_EQ(status.json()["installed"], true);
}

TEST_F(CliTest, InstallJsonReportsTheOutcomeOnly) {
    machine("bob", "Db", true);
    const CliRun run = cli({"install", "--yes", "--json", "--start-vms"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QJsonObject result = run.json().object();
    EXPECT_EQ(result["action"], "install");
    // Denied by the default policy: installed for, but not started.
    EXPECT_EQ(result["vms"], QJsonArray());
    EXPECT_EQ(result["held_back"],
              (QJsonArray{QJsonObject{{"user", "bob"},
                                      {"name", "Db"},
                                      {"reason", "user bob has no entry and the default policy "
                                                 "is deny"}}}));
    EXPECT_EQ(result["volumes"].toArray().size(), 1);
    EXPECT_EQ(result["start_vms"], true);
    EXPECT_EQ(result["installed"], true);
    EXPECT_EQ(result["nothing_to_start"], "No machine will start at boot: the policy refuses every "
                                          "user with machines set to start (bob)");
}

// Installed, yet nothing will start: said, with the users the policy refuses
// (not alice, whose machine is not set to start).
TEST_F(CliTest, InstallWithNothingThatWillStartSaysSo) {
    sandbox.setUsers({"alice", "bob", "carol"});
    machine("alice", "Quiet", false);
    machine("bob", "Db", true);
    machine("bob", "Mail", true);
    machine("carol", "Lab", true);
    const CliRun run = cli({"install", "--yes"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("  (none)\nVMs set to start that will not start at boot:\n"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("No machine will start at boot: the policy refuses every user "
                                 "with machines set to start (bob, carol)\n"))
        << run.out.toStdString();
    EXPECT_TRUE(allInstalled());
    // Once a machine will start, it is not said.
    AutostartConfig policy;
    policy.m_users["bob"] = user_attrib{true};
    policy.save();
    const CliRun again = cli({"install", "--yes"});
    EXPECT_FALSE(again.out.contains("No machine will start")) << again.out.toStdString();
}

TEST_F(CliTest, StartVMsFlagWinsOverTheStoredSetting) {
    machine("alice", "Web", true);
    struct Case {
        std::optional<bool> stored;
        QStringList flags;
        bool loads;
    };
    const Case cases[] = {
        {std::nullopt, {}, false},
        {true, {}, true},
        {false, {"--start-vms"}, true},
        {true, {"--no-start-vms"}, false},
    };
    for (const Case& c : cases) {
        QFile::remove(sandbox.root() + "/launchctl.calls");
        QFile::remove(Defaults::settingsFile());
        if (c.stored)
            Defaults::saveBool("start_vms", *c.stored);
        const CliRun run = cli(QStringList{"install", "--yes"} + c.flags);
        const std::string what = c.flags.join(' ').toStdString() + " stored " +
                                 (c.stored ? (*c.stored ? "on" : "off") : "none");
        ASSERT_EQ(run.code, 0) << what << run.err.toStdString();
        EXPECT_EQ(loadsDaemon(sandbox.launchctlCalls()), c.loads)
            << what << ": " << sandbox.launchctlCalls().toStdString();
        // A one-off flag does not change what the window's checkbox shows.
        EXPECT_EQ(Defaults::loadData("start_vms").has_value(), c.stored.has_value()) << what;
    }
}

TEST_F(CliTest, InstallWithNothingToStartOffersUninstall) {
    machine("alice", "Web", true);
    ASSERT_EQ(cli({"install", "--yes"}).code, 0);
    ASSERT_TRUE(allInstalled());
    ASSERT_EQ(cli({"set", "alice", "Web", "--autostart", "off"}).code, 0);

    const CliRun run = cli({"install", "--yes"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "No VMs to be started at boot\nStartup scripts will be uninstalled.\n"
                       "Uninstalled the boot service.\n");
    EXPECT_FALSE(AutostartConfig().isInstalled());

    const CliRun json = cli({"install", "--yes", "--json"});
    ASSERT_EQ(json.code, 0);
    EXPECT_EQ(json.json()["action"], "uninstall");
    EXPECT_EQ(json.json()["vms"], QJsonArray());
}

TEST_F(CliTest, InstallAsksOnTheTerminal) {
    machine("alice", "Web", true);

    const CliRun declined = cliOnTerminal({"install"}, "n\n");
    EXPECT_EQ(declined.code, 1);
    EXPECT_TRUE(declined.out.contains("VMs to be started at boot:")) << declined.out.toStdString();
    EXPECT_TRUE(declined.out.contains("Install? [y/N]"));
    EXPECT_TRUE(declined.out.contains("cancelled; nothing was changed"));
    EXPECT_FALSE(AutostartConfig().isInstalled());

    const CliRun confirmed = cliOnTerminal({"install"}, "y\n");
    EXPECT_EQ(confirmed.code, 0) << confirmed.out.toStdString();
    EXPECT_TRUE(confirmed.out.contains("Installed the boot service."));
    EXPECT_TRUE(allInstalled());
}

TEST_F(CliTest, InstallWithoutATerminalNeedsYes) {
    machine("alice", "Web", true);
    const CliRun run = cli({"install"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("--yes")) << run.err.toStdString();
    EXPECT_FALSE(AutostartConfig().isInstalled());
    EXPECT_TRUE(sandbox.chownCalls().isEmpty());
}

TEST_F(CliTest, UninstallRemovesEveryInstalledPath) {
    machine("alice", "Web", true);
    ASSERT_EQ(cli({"install", "--yes"}).code, 0);
    // Another program's file in /etc/vbox stays.
    QFile other(sandbox.root() + "/etc/vbox/other.cfg");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    const CliRun run = cli({"uninstall", "--yes"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "Uninstalled the boot service.\n");
    EXPECT_FALSE(AutostartConfig().isInstalled());
    EXPECT_TRUE(QFile::exists(other.fileName()));
    EXPECT_TRUE(sandbox.launchctlCalls().contains("unload"))
        << sandbox.launchctlCalls().toStdString();

    // Nothing left: said so, without --yes, and nothing is run.
    const QString calls = sandbox.launchctlCalls();
    const CliRun again = cli({"uninstall", "--json"});
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(again.json()["installed"], false);
    EXPECT_EQ(again.json()["changed"], false);
    EXPECT_EQ(sandbox.launchctlCalls(), calls);
}

TEST_F(CliTest, UninstallWithoutRunasuserSaysWhyNothingWasRemoved) {
    machine("alice", "Web", true);
    ASSERT_EQ(cli({"install", "--yes"}).code, 0);
    ASSERT_TRUE(QFile::remove(sandbox.bundle() + "/libexec/bramblet/runasuser"));

    const CliRun run = cli({"uninstall", "--yes"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(
        run.err.contains("runasuser: not run: missing from the program's files; nothing removed"))
        << run.err.toStdString();
    EXPECT_TRUE(AutostartConfig().isInstalled());
}

TEST_F(CliTest, UninstallSaysWhatIsLeftBehind) {
    // Without /etc/vbox the service's removal does nothing, so a stray property
    // list stays; the command must not claim success.
    const QString plist = AutostartConfig().installedPaths()[1];
    QDir().mkpath(QFileInfo(plist).absolutePath());
    QFile stray(plist);
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    const CliRun run = cli({"uninstall", "--yes"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains(plist)) << run.err.toStdString();
}

// Machines whose names cannot be bound to a UUID are left out and named; the
// install goes on for every other machine of every user. Both kinds of
// unbindable name in one world: a line inside the name ends like an entry
// (bob's), and a name forging a whole line with another machine's UUID, which
// leaves that machine unbound too (alice's).
TEST_F(CliTest, UnbindableNamesAreLeftOutAndTheInstallGoesOn) {
    const QString victim = machine("alice", "Victim", true);
    machine("alice", fakeListingLine(victim), true);
    const QString endsLikeAnEntry = "x\" {00000000-0000-4000-8000-000000000000}\n\x1b[2Jy";
    machine("bob", endsLikeAnEntry, true);
    machine("bob", "Db", true);
    machine("bob", "Web", true);
    AutostartConfig policy;
    policy.m_default_policy = true;
    policy.save();

    const CliRun run = cli({"install", "--yes", "--json"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QJsonObject result = run.json().object();
    EXPECT_EQ(result["action"], "install");
    EXPECT_EQ(result["installed"], true);
    EXPECT_EQ(result["vms"], (QJsonArray{"Db", "Web"}));
    // The forged line splits alice's listing into two "decoy" entries, and
    // claims Victim's UUID: all three are left out, each named.
    const QJsonArray unbound = result["unbound"].toArray();
    const QJsonObject decoy{{"user", "alice"}, {"name", "decoy"}};
    EXPECT_EQ(unbound.size(), 4) << QJsonDocument(unbound).toJson().toStdString();
    EXPECT_EQ(std::count(unbound.begin(), unbound.end(), QJsonValue(decoy)), 2);
    for (const QJsonObject& machine : {QJsonObject{{"user", "alice"}, {"name", "Victim"}},
                                       QJsonObject{{"user", "bob"}, {"name", endsLikeAnEntry}}})
        EXPECT_TRUE(unbound.contains(machine)) << QJsonDocument(unbound).toJson().toStdString();

    const CliRun shown = cli({"install", "--yes"});
    ASSERT_EQ(shown.code, 0) << shown.err.toStdString();
    EXPECT_TRUE(shown.out.contains("Left out, not read (their names cannot be told apart from "
                                   "the other lines of VirtualBox's list):\n"))
        << shown.out.toStdString();
    EXPECT_TRUE(shown.out.contains("  Victim (alice)\n")) << shown.out.toStdString();
    EXPECT_FALSE(hasRawControl(shown.out)) << shown.out.toStdString();
}
