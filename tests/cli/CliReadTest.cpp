// SPDX-License-Identifier: GPL-3.0-or-later

// The read commands: users, vms, policy, config, status.

#include "CliFixture.h"

#include "autostart/AutostartConfig.h"

#include "vbox/VBoxManage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

// Users are printed in plain code-point order rather than case-insensitive order, so the
// capitalised "Zed" sorts before "alice" and "bob". Plain text is one name per line with nothing
// written to stderr.
TEST_F(CliTest, UsersComeInThePopUpOrder) {
    sandbox.setUsers({"bob", "Zed", "alice"});
    const CliRun plain = cli({"users"});
    EXPECT_EQ(plain.code, 0) << plain.err.toStdString();
    EXPECT_EQ(plain.out, "Zed\nalice\nbob\n");
    EXPECT_TRUE(plain.err.isEmpty());

    const CliRun json = cli({"users", "--json"});
    EXPECT_EQ(json.code, 0);
    EXPECT_EQ(json.json().array(), (QJsonArray{"Zed", "alice", "bob"}));

    // With no users, JSON output is still an array, just an empty one. Putting "--json" before the
    // command name works the same as putting it after.
    sandbox.setUsers({});
    const CliRun none = cli({"--json", "users"});
    EXPECT_EQ(none.code, 0);
    EXPECT_TRUE(none.json().isArray());
    EXPECT_TRUE(none.json().array().isEmpty());
}

// Only alice's three machines are listed; bob's "Other" must not appear. Zed was made without a
// state and is reported as "poweroff".
TEST_F(CliTest, VmsListsTheUsersMachinesWithTheirSettings) {
    const QString zed = machine("alice", "Zed", true, 30);
    const QString ann = machine("alice", "ann", false, 0, "running");
    const QString beta = machine("alice", "Beta", true, 5, "aborted");
    machine("bob", "Other");

    const CliRun json = cli({"vms", "alice", "--json"});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    const QJsonArray machines = json.json().array();
    ASSERT_EQ(machines.size(), 3) << json.out.toStdString();
    // The window's order: case-insensitive.
    EXPECT_EQ(machines[0]["name"], "ann");
    EXPECT_EQ(machines[1]["name"], "Beta");
    EXPECT_EQ(machines[2]["name"], "Zed");
    EXPECT_EQ(machines[0]["uuid"], ann);
    EXPECT_EQ(machines[0]["state"], "running");
    EXPECT_EQ(machines[0]["autostart"], false);
    EXPECT_EQ(machines[1]["uuid"], beta);
    EXPECT_EQ(machines[1]["state"], "aborted");
    EXPECT_EQ(machines[1]["delay"], 5);
    EXPECT_EQ(machines[2]["uuid"], zed);
    EXPECT_EQ(machines[2]["autostart"], true);
    EXPECT_EQ(machines[2]["delay"], 30);
    EXPECT_EQ(machines[2]["state"], "poweroff");
    // The settings file without VirtualBox's quotes.
    const QString zedFile = settingsFileOf("alice", "Zed");
    ASSERT_FALSE(zedFile.isEmpty());
    EXPECT_EQ(machines[2]["settings_file"], zedFile);

    // The plain table is one header line followed by one row per machine, in the same order as the
    // JSON.
    const CliRun plain = cli({"vms", "alice"});
    ASSERT_EQ(plain.code, 0);
    const QStringList lines = plain.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << plain.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("NAME"));
    EXPECT_TRUE(lines[1].startsWith("ann ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[3].startsWith("Zed "));
    // Zed's row carries its UUID, "on" for autostart, its 30-second delay and its state, and it
    // ends with the unquoted settings file path.
    for (const QString& word : {zed, QString("on"), QString("30"), QString("poweroff")})
        EXPECT_TRUE(lines[3].contains(word)) << lines[3].toStdString();
    EXPECT_TRUE(lines[3].endsWith(zedFile)) << lines[3].toStdString();
    EXPECT_FALSE(plain.out.contains('"'));
}

// With no machines, JSON prints an empty array. Plain text prints the header and then a "no
// machines" line.
TEST_F(CliTest, VmsOfAUserWithoutMachinesSaysSo) {
    const CliRun json = cli({"vms", "bob", "--json"});
    EXPECT_EQ(json.code, 0);
    EXPECT_EQ(json.out, "[]\n");
    const CliRun plain = cli({"vms", "bob"});
    EXPECT_EQ(plain.code, 0);
    // The lines are split without skipping empty parts, so the final newline adds an empty third
    // element: header, "no machines", then "".
    const QStringList lines = plain.out.split('\n');
    ASSERT_EQ(lines.size(), 3) << plain.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("NAME ")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "no machines");
    EXPECT_TRUE(plain.err.isEmpty());
}

// A listing that fails is an error, never a user without machines.
TEST_F(CliTest, VmsOfAUserWhoseListFailsIsNoEmptyList) {
    // The simfail file in bob's home makes the listing either report an error or crash. Each mode
    // is checked against both the plain and the JSON form of the command.
    for (const char* mode : {"error:list", "crash:list"}) {
        ASSERT_TRUE(writeFile(sandbox.userHome("bob") + "/.vboxsim/simfail", mode));
        for (const QStringList& args : {QStringList{"vms", "bob"}, {"vms", "bob", "--json"}}) {
            const CliRun run = cli(args);
            const std::string what = std::string(mode) + ": " + args.join(' ').toStdString();
            EXPECT_EQ(run.code, 1) << what;
            // On failure nothing is printed to stdout, not even a header or "[]", so scripts
            // cannot mistake the failure for an empty list.
            EXPECT_TRUE(run.out.isEmpty()) << what << ": " << run.out.toStdString();
            EXPECT_TRUE(run.err.contains("could not list the machines of user 'bob'"))
                << what << ": " << run.err.toStdString();
        }
    }
}

// Two machines of one name are two rows, each with its own UUID and settings.
TEST_F(CliTest, VmsShowsEachOfTwoMachinesWithOneName) {
    // The second Twin is made with sandbox.createVM in another folder instead of with machine().
    // It has no autostart setting, which is why it reports false.
    const QString first = machine("alice", "Twin", true, 5);
    const QString second = sandbox.createVM("alice", "Twin", sandbox.userHome("alice") + "/other");
    const CliRun json = cli({"vms", "alice", "--json"});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    const QJsonArray machines = json.json().array();
    ASSERT_EQ(machines.size(), 2);
    EXPECT_EQ(machines[0]["uuid"], first);
    EXPECT_EQ(machines[0]["autostart"], true);
    EXPECT_EQ(machines[1]["uuid"], second);
    EXPECT_EQ(machines[1]["autostart"], false);
}

// carol owns a machine but is refused. The error goes only to stderr as a single line starting
// with the tool's prefix and naming 'carol' in quotes.
TEST_F(CliTest, VmsRefusesAUserThePopUpDoesNotOffer) {
    machine("carol", "Web");
    const CliRun run = cli({"vms", "carol"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.startsWith("bramblet-cli: ")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("'carol'"));
    EXPECT_EQ(run.err.count('\n'), 1);
}

// Removing the VBoxManage tool makes every command that needs it (listing, changing a machine,
// installing) exit 1 with the same message.
TEST_F(CliTest, CommandsThatNeedVirtualBoxSayItIsMissing) {
    QFile::remove(VBoxManage::toolPath());
    for (const QStringList& args :
         {QStringList{"vms", "alice"}, QStringList{"set", "alice", "Web", "--delay", "5"},
          QStringList{"install", "--yes"}}) {
        const CliRun run = cli(args);
        EXPECT_EQ(run.code, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("VirtualBox is not installed")) << run.err.toStdString();
    }
}

// alice is not stored but is listed by the users script, so she falls back to the default. bob and
// gone have stored entries; gone is shown even though the script no longer lists him.
TEST_F(CliTest, PolicyShowsTheDefaultAndEachUsersPermission) {
    AutostartConfig stored;
    stored.m_default_policy = true;
    stored.m_users["bob"] = user_attrib{false};
    stored.m_users["gone"] = user_attrib{true}; // no longer listed by the users script
    stored.save();

    // Text output is one line for the default policy, then one line per user sorted by name.
    const CliRun plain = cli({"policy"});
    ASSERT_EQ(plain.code, 0) << plain.err.toStdString();
    const QStringList lines = plain.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << plain.out.toStdString();
    EXPECT_EQ(lines[0].simplified(), "default policy: allow");
    EXPECT_EQ(lines[1].simplified(), "alice: default (allow)");
    EXPECT_EQ(lines[2].simplified(), "bob: deny");
    EXPECT_EQ(lines[3].simplified(), "gone: allow");

    const CliRun json = cli({"policy", "--json"});
    ASSERT_EQ(json.code, 0);
    const QJsonObject policy = json.json().object();
    EXPECT_EQ(policy["default_policy"], "allow");
    const QJsonArray users = policy["users"].toArray();
    ASSERT_EQ(users.size(), 3);
    // "allowed" is the stored flag, which is false when no entry exists. "effective" is the
    // resulting decision, here taken from the default policy. A startup_delay that was never set
    // is null.
    EXPECT_EQ(users[0].toObject(), (QJsonObject{{"user", "alice"},
                                                {"allowed", false},
                                                {"set", false},
                                                {"effective", "allow"},
                                                {"startup_delay", QJsonValue()}}));
    EXPECT_EQ(users[1].toObject(), (QJsonObject{{"user", "bob"},
                                                {"allowed", false},
                                                {"set", true},
                                                {"effective", "deny"},
                                                {"startup_delay", QJsonValue()}}));
    EXPECT_EQ(users[2].toObject(), (QJsonObject{{"user", "gone"},
                                                {"allowed", true},
                                                {"set", true},
                                                {"effective", "allow"},
                                                {"startup_delay", QJsonValue()}}));
}

// Users that cannot be listed: as 'vms' with machines it cannot read, what is
// known is shown and the failure is an error, in text and JSON, shown or changed.
TEST_F(CliTest, PolicySaysTheUsersCouldNotBeListed) {
    // The users script prints alice, then fails with exit 2 and a message on stderr. This
    // exercises partial output from a failing script.
    AutostartConfig stored;
    stored.m_users["bob"] = user_attrib{false};
    stored.save();
    const QString script = sandbox.bundle() + "/share/bramblet/vboxusers.sh";
    ASSERT_TRUE(writeExecutable(script, "#!/bin/sh\necho alice\necho 'no passwd' >&2\nexit 2\n"));

    const CliRun plain = cli({"policy"});
    EXPECT_EQ(plain.code, 1);
    const QStringList lines = plain.out.split('\n', Qt::SkipEmptyParts);
    // The stored entry for bob is still shown, as the last of three lines, and the command exits
    // 1.
    ASSERT_EQ(lines.size(), 3) << plain.out.toStdString();
    EXPECT_EQ(lines[2].simplified(), "bob: deny");
    EXPECT_TRUE(plain.err.startsWith("bramblet-cli: the users could not be listed (the users "
                                     "script failed: "))
        << plain.err.toStdString();
    EXPECT_TRUE(plain.err.contains("); only users with a stored entry are shown"))
        << plain.err.toStdString();

    const CliRun json = cli({"policy", "--json"});
    EXPECT_EQ(json.code, 1);
    EXPECT_EQ(json.json().object()["users"].toArray().size(), 2);
    // In JSON mode the error reaches stderr as a JSON object with an "error" string, while stdout
    // still carries the policy object.
    EXPECT_TRUE(QJsonDocument::fromJson(json.err.toUtf8())
                    .object()["error"]
                    .toString()
                    .startsWith("the users could not be listed"))
        << json.err.toStdString();

    // A change is stored, and says so, but the list it shows is no whole one.
    ASSERT_TRUE(QFile::remove(script));
    // With the script gone, the new default is still written; a freshly loaded AutostartConfig
    // reads it back as allow. The exit code is still 1 because the users could not be listed.
    const CliRun changed = cli({"policy", "default", "allow"});
    EXPECT_EQ(changed.code, 1);
    EXPECT_TRUE(AutostartConfig().m_default_policy);
    EXPECT_TRUE(changed.err.contains("the policy was stored, but the users could not be listed "
                                     "(the users script vboxusers.sh is missing)"))
        << changed.err.toStdString();
}

// "a-b" is a stored user name that VirtualBox cannot read as a key. It is left out of the output
// and named on stderr instead.
TEST_F(CliTest, ConfigPrintsWhatAnInstallWouldWrite) {
    AutostartConfig stored;
    stored.m_users["alice"] = user_attrib{true};
    stored.m_users["a-b"] = user_attrib{true}; // VirtualBox cannot read this key
    stored.save();

    const CliRun plain = cli({"config"});
    ASSERT_EQ(plain.code, 0);
    // The printed text must match renderConfig of a freshly loaded config, so the CLI output and
    // an install write the same bytes.
    EXPECT_EQ(plain.out, AutostartConfig().renderConfig());
    EXPECT_TRUE(plain.out.contains("alice = {\n\tallow = true\n}\n"));
    EXPECT_FALSE(plain.out.contains("a-b"));
    EXPECT_TRUE(plain.err.contains("a-b")) << plain.err.toStdString();

    const CliRun json = cli({"config", "--json"});
    ASSERT_EQ(json.code, 0);
    const QJsonObject config = json.json().object();
    EXPECT_EQ(config["text"], plain.out);
    EXPECT_EQ(config["path"], sandbox.root() + "/etc/vbox/autostart.cfg");
    // JSON output reports the text, the destination path under the sandbox root, and every
    // left-out user name.
    EXPECT_EQ(config["left_out"], QJsonArray{"a-b"});
}

TEST_F(CliTest, StatusTellsEachInstalledPath) {
    // Before any install, status lists the five paths in installedPaths order, and each one is
    // absent.
    const CliRun before = cli({"status", "--json"});
    ASSERT_EQ(before.code, 0);
    EXPECT_EQ(before.json()["installed"], false);
    const QJsonArray paths = before.json()["paths"].toArray();
    const QStringList expected = AutostartConfig().installedPaths();
    ASSERT_EQ(paths.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(paths[i]["path"], expected[i]);
        EXPECT_EQ(paths[i]["present"], false);
    }

    // Only the runasuser copy left behind still counts as installed, and
    // each file missing is named as a problem.
    QDir().mkpath(sandbox.root() + "/Library/Application Support/Bramblet");
    QFile leftover(expected[3]);
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    const CliRun after = cli({"status"});
    ASSERT_EQ(after.code, 0);
    const QStringList lines = after.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 11) << after.out.toStdString();
    EXPECT_EQ(lines[0], "installed: yes, but incomplete");
    EXPECT_EQ(lines[1].simplified(), "missing " + expected[0]);
    EXPECT_EQ(lines[4].simplified(), "present " + expected[3]);
    EXPECT_EQ(lines[6], "host: macos");
    EXPECT_EQ(lines[7], "problem: installed, but " + expected[0] +
                            " is missing: install again ('bramblet-cli install')");
    // A path that is present must never be named as missing in a problem line.
    EXPECT_FALSE(after.out.contains("but " + expected[3])) << after.out.toStdString();
}
