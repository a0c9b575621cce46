// SPDX-License-Identifier: GPL-3.0-or-later

// doctor: whether each machine set to start at boot will start, and why not.

#include "CliFixture.h"

#include "autostart/AutostartConfig.h"
#include "host/HostProfile.h"
#include "support/SystemPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// The machines of doctor's JSON report: "name (user)" -> will it start at the
// next boot, and after an install of the stored policy.
QMap<QString, std::pair<bool, bool>> outlook(const CliRun& run) {
    // Keyed by "name (user)", with the pair holding will_start first and after_install.will_start
    // second. For example, {"Mail (bob)", {true, false}} means Mail starts at the next boot but
    // would not after an install. A field that is absent reads as false, because toBool on an
    // undefined value gives false. Two machines with one name under one user would share a key,
    // and the later one would overwrite the earlier.
    QMap<QString, std::pair<bool, bool>> result;
    for (const QJsonValue& value : run.json().object()["machines"].toArray()) {
        const QJsonObject m = value.toObject();
        result.insert(
            m["name"].toString() + " (" + m["user"].toString() + ")",
            {m["will_start"].toBool(), m["after_install"].toObject()["will_start"].toBool()});
    }
    return result;
}

// Run for each host profile: the macOS launch daemon and the Linux systemd unit.
class CliDoctor : public CliTest, public ::testing::WithParamInterface<const char*> {
protected:
    // GetParam gives the host profile name, "macos" or "linux", which is handed to the fixture as
    // its host profile.
    CliDoctor() : CliTest(QString::fromLatin1(GetParam())) {}

    // Used to pick the expectations that differ between the two profiles.
    static bool onLinux() { return QString(GetParam()) == QLatin1String("linux"); }

    // Every test starts from the same fleet and policy. alice's Web and bob's Mail are set to
    // start and alice's Quiet is not. The default denies, and only alice has an allowing entry.
    void SetUp() override {
        // The base SetUp comes first, so the fixture's own preparation is done before any machine
        // or policy is made.
        CliTest::SetUp();
        machine("alice", "Web", true, 10);
        machine("alice", "Quiet", false);
        machine("bob", "Mail", true);
        policy({"default", "deny"});
        // Under the deny default, bob has no entry and is denied. Several tests switch the default
        // to allow first, to get a run where the policy raises no problem.
        policy({"user", "alice", "allow"});
    }
    // An ASSERT in a void helper returns only from the helper on failure, so the calling test
    // carries on.
    void policy(const QStringList& words) const {
        ASSERT_EQ(cli(QStringList{"policy"} + words).code, 0);
    }
};

} // namespace

// Walks doctor through three states: nothing installed; installed under the deny default; then the
// stored policy changed after the install, so it differs from the installed one.
TEST_P(CliDoctor, NamesEachMachineThatWillOrWillNotStartAndWhy) {
    // Nothing installed yet: nothing starts.
    CliRun run = cli({"doctor"});
    // Exit 1 because doctor finds a problem: the boot service is not installed.
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.contains("problem  the boot service is not installed\n"))
        << run.out.toStdString();

    // --yes answers install's question, which cannot be asked without a terminal.
    ASSERT_EQ(cli({"install", "--yes", "--no-start-vms"}).code, 0);
    run = cli({"doctor"});
    EXPECT_EQ(run.code, 1); // bob's machine is denied by default
    // Each line starts with its level word padded to nine columns ("ok       ", "problem  "), and
    // the matches include that padding.
    EXPECT_TRUE(run.out.contains("ok       Web (alice): will start\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("problem  Mail (bob): will not start (user bob has no entry and "
                                 "the default policy is deny)\n"))
        << run.out.toStdString();
    // Quiet is not set to start, so doctor leaves it out altogether.
    EXPECT_FALSE(run.out.contains("Quiet"));
    // Besides the machines, doctor names the autostart helper and the VirtualBox it found.
    EXPECT_TRUE(run.out.contains("VBoxAutostart is present at"));
    EXPECT_TRUE(run.out.contains("VirtualBox 7.0.14_vboxsim found at"));

    // Allowing by default and installing again puts both machines into the installed policy.
    // Nothing is left as a problem, so the JSON's ok is true and the exit is 0.
    policy({"default", "allow"});
    ASSERT_EQ(cli({"install", "--yes", "--no-start-vms"}).code, 0);
    run = cli({"doctor", "--json"});
    EXPECT_EQ(run.code, 0) << run.out.toStdString();
    EXPECT_TRUE(run.json().object()["ok"].toBool());
    // Each pair is {next boot, after an install}. Both are true for both machines, since the
    // installed and stored policies now agree.
    EXPECT_EQ(outlook(run), (QMap<QString, std::pair<bool, bool>>{{"Web (alice)", {true, true}},
                                                                  {"Mail (bob)", {true, true}}}));

    // Denied after the install: the next boot still starts bob's machine, an
    // install would not, and the drift is a problem until installed again.
    policy({"user", "bob", "deny"});
    // Only the stored policy changed; the installed one still lets bob's Mail start, hence {true,
    // false} for Mail.
    run = cli({"doctor", "--json"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(outlook(run), (QMap<QString, std::pair<bool, bool>>{{"Web (alice)", {true, true}},
                                                                  {"Mail (bob)", {true, false}}}));
    // The text form names the drift as a problem of its own and gives both outlooks for Mail on
    // one line.
    run = cli({"doctor"});
    EXPECT_TRUE(
        run.out.contains("problem  the policy changed since the last install; install again\n"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Mail (bob): at the next boot it will start; after an install of "
                                 "the stored policy it will not start (user bob is denied by their "
                                 "entry)"))
        << run.out.toStdString();
}

// Breaks the installed setup three ways in turn. First the configuration file gets text VirtualBox
// will not parse. Then the configuration file is removed. Last, an installed helper is removed and
// a machine is made inaccessible.
TEST_P(CliDoctor, FindsARefusedConfigMissingPiecesAndAnInaccessibleMachine) {
    policy({"default", "allow"});
    ASSERT_EQ(cli({"install", "--yes", "--no-start-vms"}).code, 0);
    const AutostartConfig config;
    // SystemPaths::resolve gives the path the file has in this run, which is the path doctor
    // prints.
    const QString cfg = SystemPaths::resolve(config.configFile());
    // Appends a block VirtualBox refuses to parse; doctor passes VirtualBox's own message on in
    // parentheses.
    ASSERT_TRUE(writeFile(cfg, readFile(cfg) + "mary-ann = {\n\tallow = true\n}\n"));
    CliRun run = cli({"doctor"});
    EXPECT_EQ(run.code, 1);
    // A refused file stops the machines of every user, not only those of users it names.
    EXPECT_TRUE(run.out.contains("VirtualBox refuses " + cfg +
                                 " (Unexpected token '' at 12:5.4, expected '='): no machine of "
                                 "any user will start"))
        << run.out.toStdString();
    // The stored policy still allows alice, so an install of it would start Web again.
    EXPECT_TRUE(run.out.contains("Web (alice): at the next boot it will not start (VirtualBox "
                                 "refuses the installed configuration file); after an install of "
                                 "the stored policy it will start"))
        << run.out.toStdString();

    // The configuration file gone (on Linux it marks no install): the boot
    // reads none, and status and doctor name it.
    ASSERT_EQ(cli({"install", "--yes", "--no-start-vms"}).code, 0);
    // The removal comes after a fresh install, so the other installed pieces remain. The service
    // therefore still counts as installed, but incomplete.
    ASSERT_TRUE(QFile::remove(cfg));
    run = cli({"doctor"});
    EXPECT_EQ(run.code, 1);
    // The hint "-> install again" follows on the next line, under the nine-column indent.
    EXPECT_TRUE(run.out.contains("problem  the boot service is installed, but " + cfg +
                                 " is missing\n         -> install again"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Web (alice): at the next boot it will not start (the boot "
                                 "service is installed, but its configuration file is missing); "
                                 "after an install of the stored policy it will start"))
        << run.out.toStdString();
    // The missing file is not also reported as refused. The service's ok line with its count of
    // files present, shown on a complete install, is gone.
    EXPECT_FALSE(run.out.contains("refuses")) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("files present")) << run.out.toStdString();
    // status still exits 0 while saying the install is incomplete and naming the missing path.
    const CliRun status = cli({"status"});
    EXPECT_EQ(status.code, 0);
    EXPECT_TRUE(status.out.startsWith("installed: yes, but incomplete\n"))
        << status.out.toStdString();
    EXPECT_TRUE(status.out.contains("missing  " + cfg + "\n")) << status.out.toStdString();
    EXPECT_TRUE(status.out.endsWith("problem: installed, but " + cfg +
                                    " is missing: install again ('bramblet-cli install')\n"))
        << status.out.toStdString();
    // The JSON form keeps installed and complete apart and lists each missing path.
    const QJsonObject statusJson = cli({"status", "--json"}).json().object();
    EXPECT_EQ(statusJson["installed"], true);
    EXPECT_EQ(statusJson["complete"], false);
    EXPECT_EQ(statusJson["missing"], QJsonArray{cfg});

    // A new install restores the file, so complete is true again before the next breakage.
    ASSERT_EQ(cli({"install", "--yes", "--no-start-vms"}).code, 0);
    EXPECT_EQ(cli({"status", "--json"}).json()["complete"], true);
    // The helper is found among the host's installed pieces by its file name and resolved like the
    // configuration file. If nothing matches, runasuser stays empty and the remove below fails its
    // assert.
    QString runasuser;
    for (const InstalledPiece& piece : Host::current().installedPieces())
        if (piece.path.endsWith("/runasuser"))
            runasuser = SystemPaths::resolve(piece.path);
    ASSERT_TRUE(QFile::remove(runasuser));
    // Marks bob's Mail inaccessible.
    sandbox.vbox("bob", {"simaccessible", "Mail", "off"});
    run = cli({"doctor", "--json"});
    EXPECT_EQ(run.code, 1);
    // Each machine's next-boot reason and after-install reason, joined by " / ". An empty reason
    // belongs to a machine that will start.
    QStringList reasons;
    for (const QJsonValue& m : run.json().object()["machines"].toArray())
        reasons << m.toObject()["reason"].toString() + " / " +
                       m.toObject()["after_install"].toObject()["reason"].toString();
    // Machines come in the report's order, alice's Web then bob's Mail. With the helper missing,
    // the next boot counts as not installed for both. After an install only Mail fails, because
    // one inaccessible machine stops all of bob's.
    EXPECT_EQ(reasons, (QStringList{"the boot service is not installed / ",
                                    "the boot service is not installed / the machine is "
                                    "inaccessible to VirtualBox, and VBoxAutostart then starts "
                                    "none of bob's machines"}));
    // The missing helper also appears among the problem findings, by its full path.
    QStringList problems;
    for (const QJsonValue& f : run.json().object()["findings"].toArray())
        if (f.toObject()["level"] == "problem")
            problems << f.toObject()["text"].toString();
    EXPECT_TRUE(
        problems.contains("the boot service is installed, but " + runasuser + " is missing"))
        << problems.join('\n').toStdString();
}

// Two machines of one user with one name: each is checked by its own UUID, and
// the report names it by that UUID too.
TEST_P(CliDoctor, ChecksEachOfTwoMachinesWithOneNameByItsOwnUuid) {
    // machine returns the UUID of the machine it made. createVM makes a second machine with the
    // same name in another folder and returns that one's UUID.
    const QString first = machine("alice", "Twin", true, 5);
    const QString second = sandbox.createVM("alice", "Twin", sandbox.userHome("alice") + "/other");
    policy({"default", "allow"});
    ASSERT_EQ(cli({"install", "--yes", "--no-start-vms"}).code, 0);

    // Whichever of the two the list gives last, only the one set to start is listed.
    for (const auto& [on, off] : {std::pair{first, second}, std::pair{second, first}}) {
        // Swapping which twin is on covers both list orders. A lookup by name that took the first
        // or the last match would fail in one of the two rounds.
        sandbox.setAutostart("alice", on, true, 5);
        sandbox.setAutostart("alice", off, false, 0);
        CliRun run = cli({"doctor", "--json"});
        EXPECT_EQ(run.code, 0) << run.out.toStdString();
        // One line is collected per machine named Twin: its UUID, then " shared" if name_shared is
        // set, then " will start" if it will.
        QStringList twins;
        for (const QJsonValue& value : run.json().object()["machines"].toArray()) {
            const QJsonObject m = value.toObject();
            if (m["name"] == "Twin")
                twins << m["uuid"].toString() + (m["name_shared"].toBool() ? " shared" : "") +
                             (m["will_start"].toBool() ? " will start" : "");
            else
                EXPECT_FALSE(m["name_shared"].toBool()) << m["name"].toString().toStdString();
        }
        // A single expected entry shows the twin set off is not listed at all, and the one listed
        // carries the shared flag.
        EXPECT_EQ(twins, QStringList{on + " shared will start"}) << twins.join(", ").toStdString();

        run = cli({"doctor"});
        EXPECT_EQ(run.code, 0);
        // In text, a shared name adds the UUID inside the parentheses; Web, whose name is unique,
        // gets none.
        EXPECT_TRUE(run.out.contains("ok       Twin (alice, UUID " + on + "): will start\n"))
            << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("ok       Web (alice): will start\n"))
            << run.out.toStdString();
        // The UUID of the twin set off appears nowhere in the text.
        EXPECT_FALSE(run.out.contains(off)) << run.out.toStdString();
    }

    // Neither can be read: each failure names the machine's UUID.
    ASSERT_TRUE(writeFile(sandbox.userHome("alice") + "/.vboxsim/simfail", "error:showvminfo"));
    // With every machine read failing, doctor cannot tell which twin is set to start. It reports
    // both, each by UUID, each with its hint line below.
    const CliRun run = cli({"doctor"});
    EXPECT_EQ(run.code, 1);
    for (const QString& uuid : {first, second})
        EXPECT_TRUE(
            run.out.contains("problem  Twin (alice, UUID " + uuid +
                             "): will not start (VirtualBox could not be read for alice)") &&
            run.out.contains("(UUID " + uuid +
                             ")\n         -> check that VirtualBox runs "
                             "for alice\n"))
            << run.out.toStdString();
}

// Any operand doctor does not take, or option such as --yes, is a usage error.
TEST_P(CliDoctor, TakesNoOperands) {
    EXPECT_EQ(cli({"doctor", "now"}).code, 2);
    EXPECT_EQ(cli({"doctor", "--yes"}).code, 2);
}

// The service's own check differs by profile: on Linux it also needs enabling, and the count of
// files present differs.
TEST_P(CliDoctor, ChecksTheHostsOwnPiecesAndWhetherTheServiceWillRun) {
    policy({"default", "allow"});
    ASSERT_EQ(cli({"install", "--yes", "--no-start-vms"}).code, 0);
    CliRun run = cli({"doctor"});
    EXPECT_EQ(run.code, 0) << run.out.toStdString();
    // serviceName comes from the current host profile, so each profile's expected line names its
    // own service.
    const QString service = Host::current().serviceName();
    EXPECT_TRUE(run.out.contains(onLinux() ? "ok       the boot service (" + service +
                                                 ") is installed and enabled (6 files "
                                                 "present)\n"
                                           : "ok       the boot service (" + service +
                                                 ") is installed (5 files present)\n"))
        << run.out.toStdString();

    // On macOS there is no enabled state to test. Instead, a stray file in the service's own
    // folder is reported, only as a note, so the exit stays 0.
    if (!onLinux()) {
        // Something in the service's own folder that no install put there (on
        // Linux the programs' folder is the package's, with its other helpers).
        const QString own = QFileInfo(AutostartConfig().installedPaths()[3]).path();
        ASSERT_TRUE(writeFile(own + "/leftover.sh", "#!/bin/sh\n"));
        run = cli({"doctor"});
        EXPECT_EQ(run.code, 0);
        EXPECT_TRUE(
            run.out.contains("note     not installed by Bramblet: " + own + "/leftover.sh\n"))
            << run.out.toStdString();
        return; // launchd runs whatever property list is in place
    }
    // Installed but disabled: systemd will not run it, so nothing starts.
    ASSERT_TRUE(
        QFile::remove(sandbox.root() + "/etc/systemd/system/multi-user.target.wants/" + service));
    // A disabled service turns every machine's next boot into "will not start", hence exit 1.
    run = cli({"doctor"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.contains("problem  the boot service (" + service +
                                 ") is installed but not enabled: it will not run at boot\n"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Web (alice): at the next boot it will not start (the boot "
                                 "service is installed but not enabled); after an install of the "
                                 "stored policy it will start"))
        << run.out.toStdString();
    // A fresh install enables it again, and doctor is back to 0.
    ASSERT_EQ(cli({"install", "--yes", "--no-start-vms"}).code, 0);
    EXPECT_EQ(cli({"doctor"}).code, 0);
}

// Two kinds of read failure for bob: first listing all his machines fails, then only reading one
// machine.
TEST_P(CliDoctor, ShowsVirtualBoxsOwnErrorForAUserItCouldNotRead) {
    policy({"default", "allow"});
    ASSERT_EQ(cli({"install", "--yes", "--no-start-vms"}).code, 0);
    // The file's content decides which of bob's VirtualBox calls fail. "error" here fails the
    // listing; "error:showvminfo" below fails only the read of a machine.
    const QString failFile = sandbox.userHome("bob") + "/.vboxsim/simfail";
    ASSERT_TRUE(writeFile(failFile, "error"));
    CliRun run = cli({"doctor"});
    EXPECT_EQ(run.code, 1);
    // VirtualBox's error text is quoted whole, its later lines indented two columns past the
    // message indent.
    EXPECT_TRUE(run.out.contains(
        "problem  VirtualBox could not list the machines of user 'bob': VBoxManage: error: "
        "Failed to create the VirtualBox object!\n"
        "           VBoxManage: error: Code NS_ERROR_ABORT (0x80004004)"))
        << run.out.toStdString();
    // The exit status ends the problem, and the hint follows on its own line.
    EXPECT_TRUE(run.out.contains("(exit status 1)\n         -> check that VirtualBox runs for "
                                 "bob\n"))
        << run.out.toStdString();
    // alice is unaffected, so her Web still will start.
    EXPECT_TRUE(run.out.contains("ok       Web (alice): will start\n")) << run.out.toStdString();

    // Only the read of one machine fails: that machine may be set to start, and
    // will not start as far as can be told.
    ASSERT_TRUE(writeFile(failFile, "error:showvminfo"));
    run = cli({"doctor", "--json"});
    EXPECT_EQ(run.code, 1);
    QStringList problems;
    for (const QJsonValue& f : run.json().object()["findings"].toArray())
        if (f.toObject()["level"] == "problem")
            problems << f.toObject()["text"].toString();
    // Exactly one problem, the read of Mail; listing bob's machines works again.
    ASSERT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
    EXPECT_TRUE(problems[0].startsWith("VirtualBox could not read machine 'Mail' of user 'bob': "
                                       "VBoxManage: error: Failed to create the VirtualBox "
                                       "object!"))
        << problems[0].toStdString();
    QStringList reasons;
    for (const QJsonValue& m : run.json().object()["machines"].toArray())
        reasons << m.toObject()["name"].toString() + ": " + m.toObject()["reason"].toString();
    // Web's empty reason means it will start. Mail counts as not starting, since its settings
    // cannot be read.
    EXPECT_EQ(reasons, (QStringList{"Web: ", "Mail: VirtualBox could not be read for bob"}));
}

// A users script that fails, or is gone: what the boot will do cannot be
// told, which is a problem, never "every machine will start".
TEST_P(CliDoctor, AUsersListThatFailsIsAProblemNeverAllWell) {
    // The working content is kept so each round can put the script back.
    const QString script = sandbox.bundle() + "/share/bramblet/vboxusers.sh";
    const QString working = readFile(script);
    struct Case {
        const char* name;
        QString script; // empty: none
        QString message;
    };
    // Two breakages of the script: one that exits 2 with a message, and one with the file gone.
    for (const Case& c : {Case{"fails", "#!/bin/sh\necho 'no passwd database' >&2\nexit 2\n",
                               "the users script failed: "},
                          Case{"missing", QString(), "the users script vboxusers.sh is missing"}}) {
        SCOPED_TRACE(c.name);
        // Not installed: "no machine is set to start" would be a guess.
        ASSERT_TRUE(writeExecutable(script, working));
        // Each round starts uninstalled, with the working script restored before the uninstall.
        ASSERT_EQ(cli({"uninstall", "--yes"}).code, 0);
        if (c.script.isEmpty())
            ASSERT_TRUE(QFile::remove(script));
        else
            ASSERT_TRUE(writeExecutable(script, c.script));
        // Even with nothing installed, doctor must not claim that no machine is set to start. The
        // missing service is only a note, yet the users' failure keeps the exit at 1.
        CliRun run = cli({"doctor"});
        EXPECT_EQ(run.code, 1);
        EXPECT_FALSE(run.out.contains("no machine is set to start")) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("note     the boot service is not installed\n"))
            << run.out.toStdString();

        // Installed and allowed: only the users' failure is wrong.
        ASSERT_TRUE(writeExecutable(script, working));
        // With the working script, an allowing default and a fresh install, doctor is clean before
        // the script is broken again.
        policy({"default", "allow"});
        ASSERT_EQ(cli({"install", "--yes", "--no-start-vms"}).code, 0);
        ASSERT_EQ(cli({"doctor"}).code, 0);
        if (c.script.isEmpty())
            ASSERT_TRUE(QFile::remove(script));
        else
            ASSERT_TRUE(writeExecutable(script, c.script));
        run = cli({"doctor"});
        EXPECT_EQ(run.code, 1);
        // The problem starts with c.message and ends with why the boot's outcome is unknown.
        EXPECT_TRUE(run.out.contains("problem  " + c.message)) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(": which machines the next boot starts cannot be told\n"))
            << run.out.toStdString();
        // The closing summary says why nothing can be told, in place of an all-well line.
        EXPECT_TRUE(run.out.endsWith("What the next boot will start cannot be told: the users "
                                     "could not be listed.\n"))
            << run.out.toStdString();
        EXPECT_FALSE(run.out.contains("Every machine")) << run.out.toStdString();

        run = cli({"doctor", "--json"});
        EXPECT_EQ(run.code, 1);
        EXPECT_FALSE(run.json().object()["ok"].toBool());
        QStringList problems;
        // The installed copy of the users script now differs from this
        // Bramblet's, which the service topic names: only the users' count here.
        for (const QJsonValue& f : run.json().object()["findings"].toArray())
            if (f.toObject()["level"] == "problem" && f.toObject()["topic"] != "service")
                problems << f.toObject()["topic"].toString() + ": " +
                                f.toObject()["text"].toString();
        // With the service findings set aside, the users' failure is the only problem, under the
        // topic "user".
        ASSERT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
        EXPECT_TRUE(problems[0].startsWith("user: " + c.message)) << problems[0].toStdString();
    }
}

// A name with a blank is one user, as the boot scripts read the list: its
// machines are listed, and install and doctor name the user as left out.
TEST_P(CliDoctor, AUserNameWithABlankIsOneUserTheBootLeavesOut) {
    // "two words" is a single user name in the list.
    sandbox.setUsers({"alice", "bob", "two words"});
    machine("two words", "Lab", true);
    policy({"default", "allow"});
    // users prints one name per line, so the blank stays inside one entry.
    EXPECT_EQ(cli({"users"}).out, "alice\nbob\ntwo words\n");
    const CliRun vms = cli({"vms", "two words"});
    EXPECT_EQ(vms.code, 0) << vms.err.toStdString();
    EXPECT_TRUE(vms.out.contains("Lab")) << vms.out.toStdString();

    const QString leftOut = "will not start (the boot service leaves user two words out, as it "
                            "cannot pass the name on safely: the name holds a blank)";
    // install succeeds, but says it leaves the user out.
    const CliRun install = cli({"install", "--yes", "--no-start-vms"});
    ASSERT_EQ(install.code, 0) << install.err.toStdString();
    EXPECT_TRUE(install.out.contains("leaves user two words out")) << install.out.toStdString();
    const CliRun run = cli({"doctor"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.contains("problem  Lab (two words): " + leftOut)) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("ok       Web (alice): will start\n")) << run.out.toStdString();
    // The name is never split; "(two)" would show a machine credited to a user "two".
    EXPECT_FALSE(run.out.contains("(two)")) << run.out.toStdString();
}

// Each test's name ends in its profile, so every test runs once as macos and once as linux.
INSTANTIATE_TEST_SUITE_P(Hosts, CliDoctor, ::testing::Values("macos", "linux"),
                         [](const auto& info) { return std::string(info.param); });
