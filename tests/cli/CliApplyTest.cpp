// SPDX-License-Identifier: GPL-3.0-or-later

// export and apply: the host's state as a document, and a document (or part
// of one) brought onto the host, checked whole before anything changes.
#include "CliFixture.h"

#include "host/HostProfile.h"
#include "support/Shell.h"
#include "testing/sandbox/HostileNames.h"
#include "testing/sandbox/TestHelpers.h"
#include "vbox/VBoxManage.h"
#include "vbox/VMTables.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// Fixture for the `apply` and `export` commands, run against the sandbox on the macOS profile
// unless a host name is given. Its helpers write a document and apply it, read the export back as
// an object, take a text snapshot of policy and export to compare before and after, and read one
// machine's autostart record from the simulated VirtualBox.
class ApplyCli : public CliTest {
protected:
    // The host name goes straight to CliTest, so LinuxApplyCli only has to pass "linux" to run
    // every helper against the Linux profile.
    explicit ApplyCli(const QString& host = QStringLiteral("macos")) : CliTest(host) {}

    // Runs apply on the document, written to a file of the sandbox.
    CliRun apply(const QByteArray& document, const QStringList& options = {}) {
        // The file has one fixed name in the sandbox root, so each call replaces the previous
        // document; Truncate keeps a shorter document from ending in the tail of a longer one
        // written before it.
        const QString file = sandbox.root() + QStringLiteral("/document.json");
        QFile out(file);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; a failed open is recorded and apply still runs.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(document);
        out.close();
        // The path is the single positional argument and options follow it, e.g. `apply
        // <root>/document.json --json`.
        return cli(QStringList{QStringLiteral("apply"), file} + options);
    }
    // A failed export is recorded as a test failure, and the caller still gets whatever object the
    // output parses to.
    const QJsonObject exported() {
        const CliRun run = cli({"export", "--json"});
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        return run.json().object();
    }
    // Everything a change could touch, to compare before and after a refused apply.
    QString everything() { return cli({"policy", "--json"}).out + cli({"export", "--json"}).out; }
    // The machine's autostart settings as VirtualBox reports them.
    std::optional<vm_attrib> recordOf(const QString& user, const QString& uuid) const {
        // vmInfo is asked by UUID; an empty map means no such machine, returned as nullopt so
        // callers can tell "gone" from "off".
        const QMap<QString, QString> info = sandbox.vmInfo(user, uuid);
        if (info.isEmpty())
            return std::nullopt;
        vm_attrib record;
        // VirtualBox's machine-readable output quotes string values, so "on" is compared with its
        // quotes.
        record.autostart = info.value("autostart-enabled") == "\"on\"";
        record.delay = info.value("autostart-delay").toLongLong();
        // The quotes are stripped, e.g. `"savestate"` becomes savestate; a missing autostop-type
        // line gives an empty string.
        record.stopType = QString(info.value("autostop-type")).remove('"');
        return record;
    }
};

// The same helpers on the Linux profile, where the service is a systemd unit with a wants link.
class LinuxApplyCli : public ApplyCli {
protected:
    LinuxApplyCli() : ApplyCli(QStringLiteral("linux")) {}
};

} // namespace

// Each bad entry is sent beside one valid change, and every refusal must name the problem, say
// nothing was changed, and leave the snapshot equal at the end.
TEST_F(ApplyCli, EveryProblemOfTheDocumentIsToldAndNothingChanges) {
    machine("alice", "Web");
    // Twin is created twice for alice, the second in another folder, so the name alone names two
    // machines.
    const QString twin = machine("alice", "Twin");
    sandbox.createVM("alice", "Twin", sandbox.userHome("alice") + "/other");
    // Busy is running, which a change of its settings must be refused for.
    machine("alice", "Busy", false, 0, "running");
    // Slow's delay of 7200 s is above the 60 s that apply accepts for a change.
    machine("alice", "Slow", true, 7200);
    machine("bob", "Db");
    // The snapshot every refused apply below is checked against.
    const QString before = everything();
    // Each document also holds a valid change, which must not be made either.
    const QByteArray valid = R"({"owner": "bob", "name": "Db", "autostart": true})";
    const struct {
        QByteArray entry; // a machines[] entry, or a whole document when it starts with '{"'
        const char* error;
    } cases[] = {
        {R"({"owner": "carol", "name": "Web", "autostart": true})", "unknown user 'carol'"},
        {R"({"owner": "alice", "name": "Nope", "autostart": true})", "no machine 'Nope'"},
        {R"({"owner": "bob", "name": "Web", "autostart": true})", "no machine 'Web'"},
        {R"({"owner": "bob", "name": "Db", "delay": 3})", "is given twice"},
        {R"({"owner": "alice", "uuid": "00000000-0000-0000-0000-000000000000", "delay": 1})",
         "no machine with UUID"},
        {R"({"owner": "alice", "name": "Twin", "autostart": true})", "2 machines named 'Twin'"},
        {R"({"owner": "alice", "name": "Busy", "autostart": true})", "is running"},
        {R"({"owner": "alice", "name": "Web", "delay": 61})", "must be 0 to 60, not 61"},
        // A long delay set elsewhere may stay, but not be changed to another.
        {R"({"owner": "alice", "name": "Slow", "delay": 7201})", "must be 0 to 60, not 7201"},
        {R"({"owner": "alice", "name": "Web", "delay": 1.5})", "must be a whole number"},
        {R"({"owner": "alice", "name": "Web", "autostart": "yes"})", "must be true or false"},
        {R"({"owner": "alice", "name": "Web", "autostrat": true})", "unknown key 'autostrat'"},
        {R"({"owner": "alice", "name": "Web", "stop_type": "hibernate"})", "must be one of"},
        {R"({"owner": "alice", "name": "Web", "autostart": false, "stop_type": "savestate"})",
         "for a machine that starts at boot"},
        {R"({"name": "Web", "autostart": true})", "needs its owner"},
        {R"({"policy": {"default": "maybe"}})", "must be allow or deny"},
        {R"({"policy": {"users": {"alice": {"startup_delay": 3601}}}})", "must be 0 to 3600"},
        {R"({"policy": {"users": {"carol": {"allow": true}}}})", "unknown user 'carol'"},
        {R"({"format": 2})", "format 1 only"},
        {R"({"service": {"installed": "yes"}})", "must be true or false"},
        {R"({"service": {"enabled": "yes"}})", "must be true or false"},
        {R"({"machines": {"owner": "alice"}})", "must be a list"},
    };
    // Entries that start with a top-level key are whole documents; all others are machines[]
    // entries.
    for (const auto& c : cases) {
        QJsonObject document;
        // Only these four top-level keys make an entry a whole document; anything else is parsed
        // as one machine entry.
        if (c.entry.startsWith("{\"policy\"") || c.entry.startsWith("{\"format\"") ||
            c.entry.startsWith("{\"service\"") || c.entry.startsWith("{\"machines\""))
            document = QJsonDocument::fromJson(c.entry).object();
        // The valid Db change is always first in machines, so a refusal proves the whole document
        // is checked before any part of it is made.
        QJsonArray machines{QJsonDocument::fromJson(valid).object()};
        // A machine entry goes second, giving machines [valid, entry].
        if (document.isEmpty())
            machines.append(QJsonDocument::fromJson(c.entry).object());
        // A whole document without machines gets [valid] added; the "machines" case keeps its own
        // value, which is not a list, so that very value is refused.
        if (!document.contains("machines"))
            document.insert("machines", machines);
        // Every case must end with code 1, its own error text, and "nothing was changed".
        const CliRun run = apply(QJsonDocument(document).toJson());
        EXPECT_EQ(run.code, 1) << c.entry.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.error)))
            << c.entry.toStdString() << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("nothing was changed")) << run.err.toStdString();
    }
    // Two problems at once are both told.
    const CliRun two = apply(R"({"policy": {"default": "maybe"},
        "machines": [{"owner": "alice", "name": "Web", "delay": 99}]})");
    // Each problem is named by its place in the document: policy.default and machines[0].delay,
    // index 0 since that document has one entry.
    EXPECT_TRUE(two.err.contains("policy.default") && two.err.contains("machines[0].delay"))
        << two.err.toStdString();
    // Compared as std::string so a failure prints both snapshots.
    EXPECT_EQ(everything().toStdString(), before.toStdString());

    // A document cut off mid-array does not parse, and is refused as not a JSON object.
    const CliRun notJson = apply("{\"machines\": [");
    EXPECT_EQ(notJson.code, 1);
    EXPECT_TRUE(notJson.err.contains("is not a JSON object")) << notJson.err.toStdString();
    // A key given twice is refused, wherever it is; the last would win unseen.
    const struct {
        QByteArray text;
        const char* error;
    } twice[] = {
        {R"({"policy": {"default": "allow"}, "policy": {"default": "deny"}})",
         "key 'policy' is given twice in the document"},
        {R"({"machines": [{"owner": "bob", "name": "Db"},
                          {"owner": "bob", "name": "Db", "autostart": true, "autostart": false}]})",
         "key 'autostart' is given twice in machines[1]"},
        {R"({"policy": {"users": {"alice": {}, "alice": {"allow": true}}}})",
         "key 'alice' is given twice in policy.users"},
    };
    // The document as text is applied, since a parsed QJsonObject would already have kept only one
    // of the two keys.
    for (const auto& c : twice) {
        const CliRun run = apply(c.text);
        EXPECT_EQ(run.code, 1) << c.text.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.error)) &&
                    run.err.contains("nothing was changed"))
            << c.text.toStdString() << ": " << run.err.toStdString();
    }
    // The same key in sibling objects is no repetition.
    EXPECT_EQ(apply(R"({"machines": [{"owner": "bob", "name": "Db"},
                                     {"owner": "alice", "name": "Web"}]})")
                  .code,
              0);
    // No file, or two files, is a usage error with code 2, not a refused document with code 1.
    EXPECT_EQ(cli({"apply"}).code, 2);
    EXPECT_EQ(cli({"apply", "a", "b"}).code, 2);
    // The document with sibling keys applied above changed nothing, so the snapshot still matches.
    EXPECT_EQ(everything().toStdString(), before.toStdString());
    // A name given with a UUID is for reading: the UUID picks one of two twins.
    const CliRun byUuid = apply(
        QJsonDocument(QJsonObject{{"machines", QJsonArray{QJsonObject{{"owner", "alice"},
                                                                      {"uuid", twin.toUpper()},
                                                                      {"name", "Twin"},
                                                                      {"delay", 3}}}}})
            .toJson());
    // The upper-case UUID still picks the twin, so UUIDs are matched regardless of case, and the
    // name beside it does not make the entry ambiguous.
    ASSERT_EQ(byUuid.code, 0) << byUuid.err.toStdString();
    // Only the twin whose UUID was given has the new delay of 3.
    EXPECT_EQ(recordOf("alice", twin)->delay, 3);
}

// An export is a document apply takes back as no change; a part of one changes only what differs
// from the host, and applied again changes nothing.
TEST_F(ApplyCli, ExportAppliesAsNoChangeAndOnlyWhatDiffersIsChangedOnce) {
    // machine() returns the UUID, which the export entries are matched by.
    const QString web = machine("alice", "Web", true, 10);
    machine("alice", "Busy", true, 5, "running");
    // Set by VBoxManage to more than `set` writes: kept, and named as `set` names it.
    const QString slow = machine("alice", "Slow", true, 7200);
    const QString db = machine("bob", "Db");
    // bob gets a startup delay but no allow setting, which the export shows as a null allow.
    ASSERT_EQ(cli({"policy", "user", "bob", "--startup-delay", "30"}).code, 0);

    const QJsonObject document = exported();
    EXPECT_EQ(document["format"], 1);
    EXPECT_EQ(document["host"], "macos");
    EXPECT_EQ(document["policy"]["default"], "deny");
    EXPECT_EQ(document["policy"]["users"]["bob"].toObject(),
              (QJsonObject{{"allow", QJsonValue()}, {"startup_delay", 30}}));
    EXPECT_EQ(document["service"]["installed"], false);
    // No two machines share a name, so no machine is left unbound.
    EXPECT_EQ(document["unbound"], QJsonArray());
    const QJsonArray machines = document["machines"].toArray();
    // Web, Busy, Slow and Db, running or not.
    ASSERT_EQ(machines.size(), 4);
    bool sawWeb = false;
    for (const QJsonValue& entry : machines)
        if (entry["uuid"] == web) {
            sawWeb = true;
            EXPECT_EQ(entry["owner"], "alice");
            EXPECT_EQ(entry["autostart"], true);
            EXPECT_EQ(entry["delay"], 10);
            // As VirtualBox reports it: switched on by hand, the stop type stayed.
            EXPECT_EQ(entry["stop_type"].toString().toStdString(), "disabled");
            EXPECT_EQ(entry["state"], "poweroff");
        }
    EXPECT_TRUE(sawWeb);

    // Applied back (the running machine included), nothing differs.
    const CliRun same = apply(QJsonDocument(document).toJson(), {"--json"});
    ASSERT_EQ(same.code, 0) << same.err.toStdString();
    EXPECT_EQ(same.json()["changed"], false);
    EXPECT_EQ(same.json()["changes"].toArray().size(), 0);
    const QJsonArray warnings = same.json()["warnings"].toArray();
    // The one warning is for Slow, whose long delay is kept and named, not refused.
    ASSERT_EQ(warnings.size(), 1) << same.out.toStdString();
    EXPECT_TRUE(warnings[0].toString().startsWith("machine 'Slow' of user 'alice': its start "
                                                  "delay of 7200 s is more than an hour"))
        << same.out.toStdString();
    EXPECT_EQ(recordOf("alice", slow)->delay, 7200);

    // A part: bob's machine by name, alice allowed, Web's delay as it is.
    const QByteArray part = R"({"policy": {"users": {"alice": {"allow": true}}},
        "machines": [{"owner": "bob", "name": "Db", "autostart": true, "stop_type": "savestate"},
                     {"owner": "alice", "name": "Web", "delay": 10}]})";
    // Web's delay of 10 is what it already has, so only two changes are made: alice's allow and
    // bob's Db.
    const CliRun first = apply(part, {"--json"});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_EQ(first.json()["changed"], true);
    const QJsonArray changes = first.json()["changes"].toArray();
    ASSERT_EQ(changes.size(), 2) << first.out.toStdString();
    EXPECT_EQ(changes[0]["item"], "policy_user");
    EXPECT_EQ(changes[0]["after"]["allow"], true);
    EXPECT_EQ(changes[1]["item"], "machine");
    EXPECT_EQ(changes[1]["uuid"], db);
    // before and after give all three settings, even those the entry left out, such as the delay
    // of 0.
    EXPECT_EQ(changes[1]["before"].toObject(),
              (QJsonObject{{"autostart", false}, {"delay", 0}, {"stop_type", "disabled"}}));
    EXPECT_EQ(changes[1]["after"].toObject(),
              (QJsonObject{{"autostart", true}, {"delay", 0}, {"stop_type", "savestate"}}));
    const auto dbNow = recordOf("bob", db);
    ASSERT_TRUE(dbNow);
    EXPECT_TRUE(dbNow->autostart);
    EXPECT_EQ(dbNow->stopType, "savestate");
    EXPECT_TRUE(cli({"policy", "--json"}).out.contains(R"("allowed":true)"));
    // bob's delay, set by `policy` before, stays: a key left out is not touched.
    EXPECT_EQ(exported()["policy"]["users"]["bob"]["startup_delay"], 30);

    // The same part again finds nothing that differs.
    const CliRun second = apply(part, {"--json"});
    ASSERT_EQ(second.code, 0) << second.err.toStdString();
    EXPECT_EQ(second.json()["changed"], false);
    // Switched off, the stop type goes with it, as `set` leaves it; saying so is no error.
    for (const QByteArray& off :
         {QByteArray(R"({"machines": [{"owner": "bob", "name": "Db", "autostart": false}]})"),
          QByteArray(R"({"machines": [{"owner": "bob", "name": "Db", "autostart": false,
                                       "stop_type": "disabled"}]})")}) {
        // Db is switched back on with poweroff before each form, so each apply has a change to
        // make.
        ASSERT_EQ(cli({"set", "bob", "Db", "--autostart", "on", "--stop-type", "poweroff"}).code,
                  0);
        const CliRun run = apply(off, {"--json"});
        ASSERT_EQ(run.code, 0) << off.toStdString() << run.err.toStdString();
        EXPECT_EQ(run.json()["changed"], true);
        EXPECT_FALSE(recordOf("bob", db)->autostart);
        EXPECT_EQ(recordOf("bob", db)->stopType, "disabled");
        // Each form, applied a second time, changes nothing, with or without stop_type disabled.
        EXPECT_EQ(apply(off, {"--json"}).json()["changed"], false) << off.toStdString();
    }
}

// --check reports what would change and changes nothing; --diff adds the before and after of each
// item.
TEST_F(ApplyCli, CheckChangesNothingAndDiffShowsBeforeAndAfter) {
    const QString web = machine("alice", "Web");
    const QString before = everything();
    const QByteArray document = R"({"policy": {"default": "allow"},
        "machines": [{"owner": "alice", "name": "Web", "autostart": true, "delay": 20}]})";
    const CliRun check = apply(document, {"--check", "--diff"});
    ASSERT_EQ(check.code, 0) << check.err.toStdString();
    // The document names no stop type, yet switching autostart on gives acpishutdown in the after,
    // as the expected text shows.
    EXPECT_EQ(check.out,
              "would change policy default\n"
              "  - deny\n"
              "  + allow\n"
              "would change machine 'Web' (alice, " +
                  web +
                  ")\n"
                  "  - {\"autostart\":false,\"delay\":0,\"stop_type\":\"disabled\"}\n"
                  "  + {\"autostart\":true,\"delay\":20,\"stop_type\":\"acpishutdown\"}\n");
    // Neither the diff nor the JSON check touched the host.
    EXPECT_EQ(everything().toStdString(), before.toStdString());
    const CliRun json = apply(document, {"--check", "--json"});
    EXPECT_EQ(json.json()["check"], true);
    EXPECT_EQ(json.json()["changed"], true);
    EXPECT_EQ(everything().toStdString(), before.toStdString());

    // Without --check the same lines start with "changed"; the second run finds all in place and
    // says "no change".
    const CliRun done = apply(document);
    ASSERT_EQ(done.code, 0) << done.err.toStdString();
    EXPECT_TRUE(done.out.startsWith("changed policy default\n")) << done.out.toStdString();
    EXPECT_EQ(apply(document).out, "no change\n");
}

TEST_F(ApplyCli, AVirtualBoxThatFailsIsAnErrorNeverNoMachines) {
    const QString web = machine("alice", "Web");
    // A simfail file holding "error" in bob's simulator folder makes VirtualBox fail for bob, as
    // the error text checked below shows.
    ASSERT_TRUE(QDir().mkpath(sandbox.userHome("bob") + "/.vboxsim"));
    QFile fail(sandbox.userHome("bob") + "/.vboxsim/simfail");
    ASSERT_TRUE(fail.open(QIODevice::WriteOnly));
    fail.write("error");
    fail.close();
    const CliRun exportRun = cli({"export"});
    EXPECT_EQ(exportRun.code, 1);
    // A failed read gives no partial export on stdout: the failure is an error, never an empty
    // machine list.
    EXPECT_EQ(exportRun.out, "");
    EXPECT_TRUE(exportRun.err.contains("Failed to create the VirtualBox object"))
        << exportRun.err.toStdString();
    // The service needs every user's machines: none of the document is applied.
    const CliRun applyRun = apply(R"({"machines": [{"owner": "alice", "name": "Web",
        "autostart": true}], "service": {"installed": true}})");
    // Installing the service needs every user's machines, and bob's cannot be read, so the whole
    // document is refused, alice's change included.
    EXPECT_EQ(applyRun.code, 1);
    EXPECT_TRUE(applyRun.err.contains("nothing was changed")) << applyRun.err.toStdString();
    EXPECT_FALSE(recordOf("alice", web)->autostart);
    // A part naming only alice's machine reads only hers.
    const CliRun alicesOnly =
        apply(R"({"machines": [{"owner": "alice", "name": "Web", "autostart": true}]})");
    // Only alice's machines are read for this document, so bob's failing VirtualBox does not stop
    // it.
    EXPECT_EQ(alicesOnly.code, 0) << alicesOnly.err.toStdString();
    EXPECT_TRUE(recordOf("alice", web)->autostart);
}

// A VirtualBox that prints no autostop-type line (7.0 and every release so
// far): the stop type is unknown, shown as null, and a document naming one
// settles instead of writing it on every run.
TEST_F(ApplyCli, AnUnreportedStopTypeIsUnknownAndApplySettles) {
    // Web starts at boot with no delay, so its stop type is the only setting the test plays with.
    const QString web = machine("alice", "Web", true, 0);
    const QString tool = VBoxManage::toolPath();
    // The real tool is moved aside and wrapped: every command but showvminfo passes straight
    // through, and showvminfo output loses its autostop-type line but keeps its exit status.
    ASSERT_TRUE(QFile::rename(tool, tool + ".real"));
    ASSERT_TRUE(writeExecutable(tool, "#!/bin/sh\n"
                                      "if [ \"$1\" != showvminfo ]; then exec " +
                                          shellQuoted(tool + ".real") +
                                          " \"$@\"; fi\n"
                                          "out=$(" +
                                          shellQuoted(tool + ".real") +
                                          " \"$@\"); code=$?\n"
                                          "printf '%s\\n' \"$out\" | grep -v '^autostop-type='\n"
                                          "exit $code\n"));
    // With no autostop-type line the stop type is null in the export, not a guessed default.
    EXPECT_EQ(exported()["machines"][0]["stop_type"], QJsonValue()) << web.toStdString();
    const QByteArray document = R"({"machines": [{"owner": "alice", "name": "Web",
                                                  "delay": 5, "stop_type": "savestate"}]})";
    const CliRun first = apply(document, {"--json"});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    // The first apply writes savestate and shows the unknown stop type as null before.
    EXPECT_EQ(first.json()["changes"][0]["before"]["stop_type"], QJsonValue());
    EXPECT_EQ(first.json()["changes"][0]["after"]["stop_type"], "savestate");
    const CliRun second = apply(document, {"--json"});
    ASSERT_EQ(second.code, 0) << second.err.toStdString();
    // The second apply cannot see the stop type it wrote, but does not write it again; it warns
    // instead.
    EXPECT_EQ(second.json()["changed"], false) << second.out.toStdString();
    EXPECT_TRUE(second.json()["warnings"][0].toString().contains(
        "VirtualBox does not report its stop type"))
        << second.out.toStdString();
}

// A failure on the way still prints the result: what was changed before it.
TEST_F(ApplyCli, AFailureOnTheWayReportsWhatWasChangedBeforeIt) {
    machine("bob", "Db");
    ASSERT_TRUE(QDir().mkpath(sandbox.userHome("bob") + "/.vboxsim"));
    QFile fail(sandbox.userHome("bob") + "/.vboxsim/simfail");
    ASSERT_TRUE(fail.open(QIODevice::WriteOnly));
    // "error:modifyvm" makes only bob's modifyvm fail, so reading bob's machines still works and
    // the policy change goes ahead.
    fail.write("error:modifyvm");
    fail.close();
    const CliRun run = apply(R"({"policy": {"default": "allow"},
        "machines": [{"owner": "bob", "name": "Db", "autostart": true}]})",
                             {"--json"});
    // Code 1, but the JSON still lists the change made before the failure.
    EXPECT_EQ(run.code, 1);
    const QJsonObject result = run.json().object();
    EXPECT_EQ(result["changed"], true) << run.out.toStdString();
    EXPECT_EQ(result["changes"].toArray().size(), 1);
    // The policy default is changed before the machine, and it is not undone when the machine
    // fails.
    EXPECT_EQ(result["changes"][0]["item"], "policy_default");
    EXPECT_TRUE(result["error"].toString().contains("machine 'Db' of user 'bob'"))
        << run.out.toStdString();
    // details carries VirtualBox's own words beside the error naming the machine.
    EXPECT_TRUE(result["details"][0].toString().contains("Failed to create the VirtualBox object"))
        << run.out.toStdString();
    // The export confirms the policy default stayed allow.
    EXPECT_EQ(exported()["policy"]["default"], "allow");
}

// A machine whose name cannot be bound to a UUID is left out and named, as
// `install` leaves it out; every other machine of every user is exported and
// applied, and only an entry naming it fails.
TEST_F(ApplyCli, UnbindableNamesAreLeftOutOfExportAndApply) {
    // The second machine's name is made by fakeListingLine from Victim's UUID; with it, Victim's
    // name can no longer be bound to one machine.
    const QString victim = machine("alice", "Victim");
    machine("alice", fakeListingLine(victim));
    const QString db = machine("bob", "Db");

    const CliRun exportRun = cli({"export"});
    ASSERT_EQ(exportRun.code, 0) << exportRun.err.toStdString();
    // Export names what it leaves out on stderr and still exits 0.
    EXPECT_TRUE(exportRun.err.contains("machine 'Victim' of user 'alice' is left out"))
        << exportRun.err.toStdString();
    const QJsonObject document = exported();
    const QJsonArray machines = document["machines"].toArray();
    ASSERT_EQ(machines.size(), 1) << QJsonDocument(machines).toJson().toStdString();
    EXPECT_EQ(machines[0]["uuid"], db);
    const QJsonArray unbound = document["unbound"].toArray();
    // Three entries are unbound, Victim among them, while bob's Db is the only machine exported.
    EXPECT_EQ(unbound.size(), 3) << QJsonDocument(unbound).toJson().toStdString();
    EXPECT_TRUE(unbound.contains(QJsonObject{{"owner", "alice"}, {"name", "Victim"}}));

    const CliRun same = apply(QJsonDocument(document).toJson(), {"--json"});
    ASSERT_EQ(same.code, 0) << same.err.toStdString();
    EXPECT_EQ(same.json()["changed"], false);
    // Applying the export changes nothing and gives one warning for each of the three unbound
    // entries.
    EXPECT_EQ(same.json()["warnings"].toArray().size(), 3) << same.out.toStdString();
    const CliRun dbOn = apply(R"({"machines": [{"owner": "bob", "name": "Db", "autostart": true},
                                               {"owner": "alice", "name": "decoy"}]})");
    // An entry naming an unbound machine refuses the whole document, Db's valid change included.
    EXPECT_EQ(dbOn.code, 1);
    EXPECT_TRUE(dbOn.err.contains("machines[1]: machine 'decoy' of user 'alice' is left out: "
                                  "its name cannot be told apart"))
        << dbOn.err.toStdString();
    // The error names only machines[1]; the valid Db entry draws no complaint.
    EXPECT_FALSE(dbOn.err.contains("machines[0]")) << dbOn.err.toStdString();
    const CliRun alone =
        apply(R"({"machines": [{"owner": "bob", "name": "Db", "autostart": true}]})");
    ASSERT_EQ(alone.code, 0) << alone.err.toStdString();
    EXPECT_TRUE(recordOf("bob", db)->autostart);
}

TEST_F(LinuxApplyCli, TheServiceIsInstalledAndInstalledAgainOnlyWhenItIsNotCurrent) {
    machine("alice", "Web", true, 0);
    // start_vms false keeps the install from starting alice's machine.
    const QByteArray present = R"({"service": {"installed": true, "start_vms": false}})";
    const CliRun install = apply(present, {"--json"});
    ASSERT_EQ(install.code, 0) << install.err.toStdString();
    const QJsonArray changes = install.json()["changes"].toArray();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0]["action"], "install");
    // After the install the export shows the service installed, enabled and current.
    EXPECT_EQ(exported()["service"].toObject(),
              (QJsonObject{{"installed", true}, {"enabled", true}, {"current", true}}));
    EXPECT_EQ(apply(present, {"--json"}).json()["changed"], false);
    // Starting the machines is what an install does: without one it is said not done.
    const CliRun start =
        apply(R"({"service": {"installed": true, "start_vms": true}})", {"--json"});
    ASSERT_EQ(start.code, 0) << start.err.toStdString();
    EXPECT_EQ(start.json()["changed"], false);
    EXPECT_TRUE(start.json()["warnings"][0].toString().startsWith(
        "service.start_vms: no machine is started"))
        << start.out.toStdString();

    // The policy changed behind the document's back: not current, installed again.
    ASSERT_EQ(cli({"policy", "default", "allow"}).code, 0);
    EXPECT_EQ(exported()["service"]["current"], false);
    const CliRun again = apply(present, {"--json"});
    ASSERT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(again.json()["changes"][0]["action"], "reinstall");
    EXPECT_EQ(exported()["service"]["current"], true);

    // A document changing the policy installs it again in the same run.
    const CliRun withPolicy =
        apply(R"({"policy": {"default": "deny"}, "service": {"installed": true}})", {"--json"});
    ASSERT_EQ(withPolicy.code, 0) << withPolicy.err.toStdString();
    ASSERT_EQ(withPolicy.json()["changes"].toArray().size(), 2) << withPolicy.out.toStdString();
    EXPECT_EQ(withPolicy.json()["changes"][1]["action"], "reinstall");
    EXPECT_EQ(exported()["service"]["current"], true);
    EXPECT_TRUE(cli({"doctor"})
                    .out.contains("the installed configuration says the same as the "
                                  "stored policy"));

    // Disabled by the administrator: still current, and an export applies as no change.
    const QString wants = sandbox.root() + "/etc/systemd/system/multi-user.target.wants/" +
                          Host::current().serviceName();
    ASSERT_TRUE(QFile::remove(wants));
    const QJsonObject disabled = exported();
    EXPECT_EQ(disabled["service"]["enabled"], false);
    EXPECT_EQ(disabled["service"]["current"], true);
    // An export of the disabled service applies as no change and does not put the link back.
    const CliRun same = apply(QJsonDocument(disabled).toJson(), {"--json"});
    ASSERT_EQ(same.code, 0) << same.err.toStdString();
    EXPECT_EQ(same.json()["changed"], false) << same.out.toStdString();
    EXPECT_FALSE(QFile::exists(wants));
    // `enabled` is only read: a document wanting another is refused.
    const CliRun enable = apply(R"({"service": {"installed": true, "enabled": true}})");
    EXPECT_EQ(enable.code, 1);
    EXPECT_TRUE(enable.err.contains("service.enabled: is only read")) << enable.err.toStdString();
    EXPECT_FALSE(QFile::exists(wants));
    // An install that is needed enables it, and says so.
    ASSERT_EQ(cli({"policy", "default", "allow"}).code, 0);
    const CliRun reinstall = apply(present, {"--json"});
    ASSERT_EQ(reinstall.code, 0) << reinstall.err.toStdString();
    EXPECT_TRUE(reinstall.json()["warnings"].toArray().contains(
        "the boot service is disabled; installing it again enables it"))
        << reinstall.out.toStdString();

    // installed false uninstalls, and a second time finds nothing to remove.
    const CliRun remove = apply(R"({"service": {"installed": false}})", {"--json"});
    ASSERT_EQ(remove.code, 0) << remove.err.toStdString();
    EXPECT_EQ(remove.json()["changes"][0]["action"], "uninstall");
    EXPECT_EQ(exported()["service"]["installed"], false);
    EXPECT_EQ(apply(R"({"service": {"installed": false}})", {"--json"}).json()["changed"], false);
}
