// SPDX-License-Identifier: GPL-3.0-or-later

// The write commands, set and policy, and that the window's core then sees
// what they changed.

#include "CliFixture.h"

#include "autostart/AutostartConfig.h"
#include "vbox/VMTables.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// The machine as a window opened now would show it: fresh tables, forced read.
std::optional<vm_attrib> freshRecord(const QString& user, const QString& name) {
    // New tables hold nothing cached, the user's list is loaded first, and the final true forces
    // the record to be read again, so each call sees what VirtualBox now stores.
    VMTables tables;
    tables.loadVMList(user);
    return tables.readVMInfo(user, name, true);
}

} // namespace

TEST_F(CliTest, SetWritesWhatSaveWritesAndKeepsTheOtherValue) {
    machine("alice", "Web", false, 7);

    // Only --autostart is given, so the delay of 7 must survive the change.
    const CliRun on = cli({"set", "alice", "Web", "--autostart", "on"});
    ASSERT_EQ(on.code, 0) << on.err.toStdString();
    // The line names the machine, its user, both values and the stop type; acpishutdown is what
    // switching on writes when no stop type is chosen.
    EXPECT_EQ(on.out, "Web (alice): autostart on, delay 7, stop type acpishutdown\n");
    auto record = freshRecord("alice", "Web");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->autostart);
    EXPECT_EQ(record->delay, 7);
    // Save's companions: stopped with ACPI, started headless.
    const QString info = sandbox.vbox("alice", {"showvminfo", "Web"});
    EXPECT_TRUE(QRegularExpression("Autostop Type: *acpishutdown\n",
                                   QRegularExpression::CaseInsensitiveOption)
                    .match(info)
                    .hasMatch())
        << info.toStdString();
    EXPECT_TRUE(QRegularExpression("Default Frontend: *headless\n").match(info).hasMatch());

    // The --delay=60 form works like a separate value, and autostart, not given this time, stays
    // on.
    const CliRun delay = cli({"set", "alice", "Web", "--delay=60", "--json"});
    ASSERT_EQ(delay.code, 0) << delay.err.toStdString();
    EXPECT_EQ(delay.json()["autostart"], true);
    EXPECT_EQ(delay.json()["delay"], 60);
    EXPECT_EQ(delay.json()["name"], "Web");
    record = freshRecord("alice", "Web");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->autostart);
    EXPECT_EQ(record->delay, 60);

    // Options may come before the operands, both values may change at once, and 0 is accepted as
    // the lowest delay.
    const CliRun both = cli({"set", "--autostart", "off", "alice", "Web", "--delay", "0"});
    ASSERT_EQ(both.code, 0) << both.err.toStdString();
    record = freshRecord("alice", "Web");
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->autostart);
    EXPECT_EQ(record->delay, 0);
}

TEST_F(CliTest, SetWorksOnAnAbortedMachine) {
    // Unlike a running or saved machine (refused in the next test), an aborted one may be changed.
    machine("bob", "Crashed", false, 0, "aborted");
    const CliRun run = cli({"set", "bob", "Crashed", "--autostart", "on", "--delay", "12"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const auto record = freshRecord("bob", "Crashed");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->autostart);
    EXPECT_EQ(record->delay, 12);
}

TEST_F(CliTest, SetRefusesAndChangesNothing) {
    machine("alice", "Web", false, 5);
    machine("alice", "Busy", false, 5, "running");
    machine("alice", "Saved", false, 5, "saved");
    machine("alice", "Twin", false, 5);
    // A second machine with the same name, in another folder, makes the name "Twin" ambiguous.
    sandbox.createVM("alice", "Twin", sandbox.userHome("alice") + "/elsewhere");
    struct Case {
        QStringList args;
        int code;
        QString message;
    };
    // Code 2 is for arguments that are malformed whatever the machines are; code 1 is for refusals
    // that depend on the users, the machines or their state. A stop type together with --autostart
    // off is therefore 2, while a stop type alone on a machine that does not start at boot is 1.
    const Case cases[] = {
        {{"set", "alice", "Busy", "--autostart", "on"}, 1, "'Busy' is running"},
        {{"set", "alice", "Saved", "--delay", "9"}, 1, "'Saved' is saved"},
        {{"set", "alice", "Nope", "--autostart", "on"}, 1, "no machine named 'Nope'"},
        {{"set", "alice", "Twin", "--autostart", "on"}, 1, "more than one machine named 'Twin'"},
        {{"set", "carol", "Web", "--autostart", "on"}, 1, "no user 'carol'"},
        {{"set", "alice", "Web", "--delay", "61"}, 2, "0 to 60"},
        {{"set", "alice", "Web", "--delay", "-1"}, 2, "0 to 60"},
        {{"set", "alice", "Web", "--delay", "ten"}, 2, "--delay takes a number"},
        {{"set", "alice", "Web", "--autostart", "yes"}, 2, "--autostart takes on or off"},
        {{"set", "alice", "Web"}, 2, "needs --autostart"},
        {{"set", "alice", "Web", "--stop-type", "hibernate"}, 2, "--stop-type takes disabled, "},
        {{"set", "alice", "Web", "--stop-type", ""}, 2, "--stop-type takes"},
        {{"set", "alice", "Web", "--stop-type", "savestate", "--autostart", "off"},
         2,
         "not with --autostart off"},
        {{"set", "alice", "Web", "--stop-type", "savestate"}, 1, "does not start at boot"},
        {{"set", "alice", "--autostart", "on"}, 2, "needs USER and VM"},
    };
    // Every refusal leaves standard output empty and gives one prefixed line on standard error.
    for (const Case& c : cases) {
        const CliRun run = cli(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(run.code, c.code) << what;
        EXPECT_TRUE(run.out.isEmpty()) << what;
        EXPECT_TRUE(run.err.startsWith("bramblet-cli: ")) << what;
        EXPECT_TRUE(run.err.contains(c.message)) << what << ": " << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << what;
    }
    // Neither of the two machines named Twin changed.
    const QString listing = sandbox.vbox("alice", {"list", "vms"});
    int twins = 0;
    for (const QString& line : listing.split('\n')) {
        if (!line.startsWith("\"Twin\" {"))
            continue;
        ++twins;
        // The UUID is the text after the opening brace, with its last character, the closing
        // brace, chopped off.
        const QString uuid = line.section('{', 1).chopped(1);
        EXPECT_TRUE(sandbox.vbox("alice", {"showvminfo", uuid, "--machinereadable"})
                        .contains("autostart-enabled=\"off\""));
    }
    // Both twins must have been found, or the loop above checked fewer machines than it should.
    EXPECT_EQ(twins, 2);
    // All three machines keep autostart off and their delay of 5.
    for (const QString name : {"Web", "Busy", "Saved"}) {
        const auto record = freshRecord("alice", name);
        ASSERT_TRUE(record) << name.toStdString();
        EXPECT_FALSE(record->autostart) << name.toStdString();
        EXPECT_EQ(record->delay, 5) << name.toStdString();
    }
}

// The stop type: written when chosen, kept while the machine starts at boot,
// "disabled" with autostart off as Save has it, and shown by vms.
TEST_F(CliTest, SetStopTypeIsChosenKeptAndShown) {
    machine("alice", "Web", false, 7);
    // The machine-readable value keeps its quotes, hence the quoted strings compared below.
    const auto stopType = [this] { return sandbox.vmInfo("alice", "Web").value("autostop-type"); };

    // The stop type is accepted in mixed case and is both printed and stored in lower case.
    const CliRun chosen =
        cli({"set", "alice", "Web", "--autostart", "on", "--stop-type", "SaveState"});
    ASSERT_EQ(chosen.code, 0) << chosen.err.toStdString();
    EXPECT_EQ(chosen.out, "Web (alice): autostart on, delay 7, stop type savestate\n");
    EXPECT_EQ(stopType(), "\"savestate\"");
    // The headless frontend is written along with the stop type, as when none is chosen.
    EXPECT_EQ(sandbox.vmInfo("alice", "Web").value("defaultfrontend"), "\"headless\"");

    const CliRun delay = cli({"set", "alice", "Web", "--delay", "9"});
    ASSERT_EQ(delay.code, 0) << delay.err.toStdString();
    // A change of delay alone leaves the stored stop type as it was.
    EXPECT_EQ(stopType(), "\"savestate\"") << "kept without a choice";

    // A stop type on its own is accepted here because this machine starts at boot; in
    // SetRefusesAndChangesNothing it is refused for one that does not.
    ASSERT_EQ(cli({"set", "alice", "Web", "--stop-type=poweroff"}).code, 0);
    const CliRun json = cli({"vms", "alice", "--json"});
    ASSERT_EQ(json.code, 0);
    EXPECT_EQ(json.json().array().at(0)["stop_type"], "poweroff");
    const QStringList lines = cli({"vms", "alice"}).out.split('\n', Qt::SkipEmptyParts);
    // A header line and one row, for alice's only machine.
    ASSERT_EQ(lines.size(), 2);
    // The header's position of STOP TYPE is used to cut the row, and the first word from there is
    // the value; the column must come after DELAY.
    const qsizetype column = lines[0].indexOf("STOP TYPE");
    ASSERT_GT(column, lines[0].indexOf("DELAY"));
    EXPECT_EQ(lines[1].mid(column).section(' ', 0, 0), "poweroff") << lines[1].toStdString();

    ASSERT_EQ(cli({"set", "alice", "Web", "--autostart", "off"}).code, 0);
    // Switching off writes "disabled" whatever stop type was stored before.
    EXPECT_EQ(stopType(), "\"disabled\"");
    // Switched on again without a choice: acpishutdown, as Save has always written.
    const CliRun on = cli({"set", "alice", "Web", "--autostart", "on", "--json"});
    ASSERT_EQ(on.code, 0);
    EXPECT_EQ(on.json()["stop_type"], "acpishutdown");
    EXPECT_EQ(stopType(), "\"acpishutdown\"");
}

// A machine may be named by its UUID, in any letter case; that is how one of
// two machines with the same name is changed. Anything that does not name
// exactly one of the user's machines changes nothing.
TEST_F(CliTest, SetTakesAMachineByItsUuid) {
    // machine() returns the new machine's UUID, which the cases below use to name it.
    const QString web = machine("alice", "Web", false, 5);
    const QString twinA = machine("alice", "Twin", false, 5);
    const QString twinB = sandbox.createVM("alice", "Twin", sandbox.userHome("alice") + "/other");
    const QString bobs = machine("bob", "Db");
    // A machine named like another machine's UUID.
    const QString decoy = machine("bob", bobs);

    struct Case {
        QStringList args;
        int code;
        QString out;
    };
    // Twin B is named in upper case and still found. Bob's UUID means nothing under alice, nor
    // Web's under bob. Under bob, his UUID is both Db's UUID and the decoy's name, so it is
    // refused with the decoy's UUID, while the decoy's own UUID names it exactly.
    const Case cases[] = {
        {{"set", "alice", web, "--autostart", "on"},
         0,
         "Web (alice): autostart on, delay 5, stop type acpishutdown\n"},
        {{"set", "alice", twinB.toUpper(), "--delay", "9"},
         0,
         "Twin (alice): autostart off, delay 9\n"},
        {{"set", "alice", "Twin", "--delay", "1"}, 1, "more than one machine named 'Twin' (UUIDs "},
        {{"set", "alice", bobs, "--delay", "1"}, 1, "has no machine with UUID '" + bobs + "'"},
        {{"set", "bob", web, "--delay", "1"}, 1, "has no machine with UUID"},
        {{"set", "bob", bobs, "--delay", "1"},
         1,
         "is the UUID of machine 'Db' and the name of another machine of user 'bob' (UUID " +
             decoy},
        {{"set", "bob", decoy, "--delay", "2"}, 0, "(bob): autostart off, delay 2\n"},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(run.code, c.code) << what << ": " << run.err.toStdString();
        if (c.code == 0) {
            // Only the end of the line is compared, so the decoy's name, which is Db's UUID, need
            // not be spelled out.
            EXPECT_TRUE(run.out.endsWith(c.out)) << what << ": " << run.out.toStdString();
        } else {
            EXPECT_TRUE(run.out.isEmpty()) << what;
            EXPECT_TRUE(run.err.contains(c.out)) << what << ": " << run.err.toStdString();
            EXPECT_EQ(run.err.count('\n'), 1) << what;
        }
    }
    const CliRun ambiguous = cli({"set", "alice", "Twin", "--delay", "1"});
    // The ambiguity message names both twins' UUIDs so that the caller can pick one.
    EXPECT_TRUE(ambiguous.err.contains(twinA) && ambiguous.err.contains(twinB))
        << ambiguous.err.toStdString();

    // Only the machines named by UUID changed.
    const auto delayOf = [&](const QString& user, const QString& uuid) {
        // The delay is the text after "autostart-delay=" up to the end of that line.
        return sandbox.vbox(user, {"showvminfo", uuid, "--machinereadable"})
            .section("autostart-delay=", 1)
            .section('\n', 0, 0);
    };
    EXPECT_EQ(delayOf("alice", web), "5");
    EXPECT_EQ(delayOf("alice", twinA), "5");
    EXPECT_EQ(delayOf("alice", twinB), "9");
    // Db still has a delay of 0: the refused case named by its UUID did not touch it.
    EXPECT_EQ(delayOf("bob", bobs), "0");
    EXPECT_EQ(delayOf("bob", decoy), "2");
    // Web's autostart was switched on by the first case, by UUID.
    EXPECT_TRUE(freshRecord("alice", "Web")->autostart);

    // The JSON reply gives both the UUID the machine was named by and its name.
    const CliRun json = cli({"set", "alice", twinA, "--autostart", "on", "--json"});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    EXPECT_EQ(json.json()["uuid"], twinA);
    EXPECT_EQ(json.json()["name"], "Twin");
}

TEST_F(CliTest, SetReportsWhenVirtualBoxDoesNotTakeTheValues) {
    machine("alice", "Web", false, 5);
    // From here VirtualBox accepts modifyvm but stores nothing, so the values read back differ
    // from those asked for.
    makeModifyvmIgnored();
    const CliRun run = cli({"set", "alice", "Web", "--autostart", "on", "--delay", "20"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("VirtualBox refused")) << run.err.toStdString();
    // The error reports what VirtualBox actually holds, the old values, not the values that were
    // asked for; standard output stays empty.
    EXPECT_TRUE(run.err.contains("autostart off, delay 5")) << run.err.toStdString();
}

TEST_F(CliTest, PolicyChangesAreWhatTheWindowLoads) {
    const CliRun defaultAllow = cli({"policy", "default", "allow"});
    ASSERT_EQ(defaultAllow.code, 0) << defaultAllow.err.toStdString();
    EXPECT_TRUE(defaultAllow.out.startsWith("default policy:"));
    // A fresh AutostartConfig loads the stored policy, which is what a window opened now would
    // load.
    EXPECT_TRUE(AutostartConfig().m_default_policy);

    const CliRun aliceAllow = cli({"policy", "user", "alice", "allow", "--json"});
    ASSERT_EQ(aliceAllow.code, 0) << aliceAllow.err.toStdString();
    EXPECT_EQ(aliceAllow.json()["default_policy"], "allow");
    // "set" true marks an entry of the user's own, as opposed to one following the default.
    EXPECT_EQ(aliceAllow.json()["users"].toArray()[0].toObject(),
              (QJsonObject{{"user", "alice"},
                           {"allowed", true},
                           {"set", true},
                           {"effective", "allow"},
                           {"startup_delay", QJsonValue()}}));

    // Switching off keeps the entry, as the window's checkbox does.
    ASSERT_EQ(cli({"policy", "user", "bob", "allow"}).code, 0);
    ASSERT_EQ(cli({"policy", "user", "bob", "deny"}).code, 0);

    const AutostartConfig loaded;
    EXPECT_TRUE(loaded.m_default_policy);
    // Denying bob stored false in his entry instead of removing it, so there are still two
    // entries.
    ASSERT_EQ(loaded.m_users.size(), 2);
    EXPECT_EQ(loaded.m_users["alice"].allowed, true);
    ASSERT_TRUE(loaded.m_users.contains("bob"));
    EXPECT_EQ(loaded.m_users["bob"].allowed, false);
    // Changing the default keeps the user entries.
    ASSERT_EQ(cli({"policy", "default", "deny"}).code, 0);
    const AutostartConfig after;
    EXPECT_FALSE(after.m_default_policy);
    EXPECT_EQ(after.m_users.size(), 2);

    // "default": the user's entry goes, the default policy applies again.
    const CliRun bobDefault = cli({"policy", "user", "bob", "default"});
    ASSERT_EQ(bobDefault.code, 0) << bobDefault.err.toStdString();
    EXPECT_TRUE(bobDefault.out.contains("bob:")) << bobDefault.out.toStdString();
    EXPECT_TRUE(bobDefault.out.contains("default (deny)")) << bobDefault.out.toStdString();
    const AutostartConfig followed;
    EXPECT_FALSE(followed.m_users.contains("bob"));
    EXPECT_TRUE(followed.m_users.contains("alice"));
    // Once the entry is gone, no block for bob is rendered either.
    EXPECT_FALSE(followed.renderConfig().contains("bob = {"));
}

TEST_F(CliTest, PolicyRefusesWhatTheWindowCannotDo) {
    struct Case {
        QStringList args;
        int code;
        QString message;
    };
    // An unknown user is code 1, as it depends on the host's users; malformed policy words are
    // code 2.
    const Case cases[] = {
        {{"policy", "user", "carol", "allow"}, 1, "no user 'carol'"},
        {{"policy", "default", "maybe"}, 2, "allow or deny"},
        {{"policy", "user", "alice"}, 2, "needs USER and allow, deny or default"},
        {{"policy", "user", "alice", "maybe"}, 2, "allow, deny or default"},
        {{"policy", "everyone", "allow"}, 2, "unknown policy setting 'everyone'"},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(run.code, c.code) << what;
        EXPECT_TRUE(run.out.isEmpty()) << what;
        EXPECT_TRUE(run.err.contains(c.message)) << what << ": " << run.err.toStdString();
    }
    // The store is still as at the start: default deny and no user entries.
    const AutostartConfig loaded;
    EXPECT_FALSE(loaded.m_default_policy);
    EXPECT_TRUE(loaded.m_users.isEmpty());
}

TEST_F(CliTest, PolicyForANameVirtualBoxCannotReadIsStoredWithANote) {
    // A user name with a hyphen is one the CLI still stores, exiting 0, but with a note on
    // standard error that names the user.
    sandbox.setUsers({"alice", "jo-ann"});
    const CliRun run = cli({"policy", "user", "jo-ann", "allow"});
    ASSERT_EQ(run.code, 0);
    EXPECT_TRUE(run.err.contains("note")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("jo-ann"));
    EXPECT_EQ(AutostartConfig().m_users.value("jo-ann").allowed, true);
}

TEST_F(CliTest, RootAndSettingsOptionsStandInForTheEnvironment) {
    machine("alice", "Web", true, 3);
    auto env = QProcessEnvironment::systemEnvironment();
    // Both variables are removed so that only the options can say where the root and the settings
    // are.
    env.remove("BRAMBLET_ROOT");
    env.remove("BRAMBLET_SETTINGS");
    const QString settings = sandbox.root() + "/elsewhere.ini";

    const CliRun vms = cli({"--root", sandbox.root(), "vms", "alice", "--json"}, env);
    ASSERT_EQ(vms.code, 0) << vms.err.toStdString();
    EXPECT_EQ(vms.json().array().size(), 1);

    // --root= and the separate form are both accepted, next to --settings.
    const CliRun set = cli(
        {"--root=" + sandbox.root(), "--settings", settings, "policy", "default", "allow"}, env);
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    // The policy is the host's, beneath the root, never the account's settings.
    EXPECT_FALSE(QFile::exists(settings));
    EXPECT_TRUE(AutostartConfig().m_default_policy);

    // A root that does not exist is refused with code 1 before any command runs.
    const CliRun missing = cli({"--root", sandbox.root() + "/nope", "users"}, env);
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains("is not a folder"));
}

TEST_F(CliTest, PolicyStartupDelayIsStoredShownAndRendered) {
    // On its own the delay leaves the permission to the default policy.
    const CliRun bob = cli({"policy", "user", "bob", "--startup-delay", "90"});
    ASSERT_EQ(bob.code, 0) << bob.err.toStdString();
    // Bob's permission shows as "default (deny)" beside his delay in seconds.
    EXPECT_TRUE(
        bob.out.contains(QRegularExpression("bob: +default \\(deny\\) +startup delay 90 s\n")))
        << bob.out.toStdString();
    // 3600 is accepted as the highest delay; 3601 is refused below.
    const CliRun alice =
        cli({"policy", "user", "alice", "allow", "--startup-delay=3600", "--json"});
    ASSERT_EQ(alice.code, 0) << alice.err.toStdString();
    EXPECT_EQ(alice.json()["users"].toArray()[0].toObject(),
              (QJsonObject{{"user", "alice"},
                           {"allowed", true},
                           {"set", true},
                           {"effective", "allow"},
                           {"startup_delay", 3600}}));
    const CliRun config = cli({"config"});
    // Entries are rendered after the default policy, alice before bob, each with tab-indented
    // lines, and bob's holds only his delay.
    EXPECT_TRUE(
        config.out.endsWith("default_policy = deny\nalice = {\n\tallow = true\n"
                            "\tstartup_delay = 3600\n}\nbob = {\n\tstartup_delay = 90\n}\n"))
        << config.out.toStdString();

    // Refused values change nothing.
    struct Refused {
        QStringList args;
        int code;
    };
    // Values out of range, with a unit or empty, a delay with "default" or with no user, and the
    // option on vms are all usage errors; an unknown user is code 1.
    const QList<Refused> refused = {
        {{"policy", "user", "bob", "--startup-delay", "3601"}, 2},
        {{"policy", "user", "bob", "--startup-delay", "-1"}, 2},
        {{"policy", "user", "bob", "--startup-delay", "1m"}, 2},
        {{"policy", "user", "bob", "--startup-delay", ""}, 2},
        {{"policy", "default", "allow", "--startup-delay", "5"}, 2},
        {{"policy", "--startup-delay", "5"}, 2},
        {{"vms", "bob", "--startup-delay", "5"}, 2},
        {{"policy", "user", "nobody", "--startup-delay", "5"}, 1},
    };
    for (const Refused& r : refused) {
        const CliRun run = cli(r.args);
        EXPECT_EQ(run.code, r.code) << r.args.join(' ').toStdString();
        EXPECT_FALSE(run.err.isEmpty()) << r.args.join(' ').toStdString();
    }
    // After every refusal bob's delay is still 90.
    EXPECT_EQ(AutostartConfig().m_users.value("bob").startup_delay, 90);

    // "default" takes the delay away; bob, with nothing else set, is as never set.
    ASSERT_EQ(cli({"policy", "user", "bob", "--startup-delay", "default"}).code, 0);
    ASSERT_EQ(cli({"policy", "user", "alice", "--startup-delay", "default"}).code, 0);
    const AutostartConfig after;
    EXPECT_FALSE(after.m_users.contains("bob"));
    EXPECT_EQ(after.m_users.value("alice").allowed, true);
    // Alice keeps her permission but no longer has a delay.
    EXPECT_FALSE(after.m_users.value("alice").startup_delay);

    // Back to the default permission keeps a delay.
    ASSERT_EQ(cli({"policy", "user", "alice", "deny", "--startup-delay", "15"}).code, 0);
    // Returning the permission to the default clears "allowed" but keeps alice's entry for the
    // delay of 15.
    ASSERT_EQ(cli({"policy", "user", "alice", "default"}).code, 0);
    EXPECT_FALSE(AutostartConfig().m_users.value("alice").allowed.has_value());
    EXPECT_EQ(AutostartConfig().m_users.value("alice").startup_delay, 15);
}
