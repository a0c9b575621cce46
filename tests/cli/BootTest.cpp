// SPDX-License-Identifier: GPL-3.0-or-later

// What the installed boot service does at boot: the files install writes, run
// as the host would run them, start exactly the machines the policy and the
// machines' settings permit, as the shared start rule foretells.

#include "CliFixture.h"

#include "autostart/AutostartSurvey.h"
#include "autostart/BootLog.h"
#include "autostart/BootPolicy.h"
#include "autostart/StartVerdict.h"
#include "host/HostProfile.h"
#include "support/SystemPaths.h"
#include "support/Volumes.h"
#include "testing/sandbox/SandboxBoot.h"
#include "vbox/VBoxManage.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QStorageInfo>

namespace {

constexpr double kTimeFactor = 0.01;

// Run for each host profile: the macOS launch daemon and the Linux systemd unit.
class Boot : public CliTest, public ::testing::WithParamInterface<const char*> {
protected:
    Boot() : CliTest(QString::fromLatin1(GetParam())) {}

    void SetUp() override {
        CliTest::SetUp();
        if (QString(GetParam()) == QLatin1String("linux")) {
            // VirtualBox's tools where the Linux profile finds them: the same simulator.
            const QString macTool = VBoxManage::toolPath();
            ASSERT_TRUE(Host::select("linux"));
            for (const QString& path : {VBoxManage::toolPath(),
                                        SystemPaths::resolve(Host::current().vboxAutostartPath())})
                ASSERT_TRUE(writeExecutable(
                    path, readFile(macTool).replace("VBOXSIM_TOOL=VBoxManage",
                                                    "VBOXSIM_TOOL=" + QFileInfo(path).fileName())));
        }
        sandbox.setUsers({"alice", "bob", "carol"});
        machine("alice", "Web", true, 2);
        machine("alice", "Quiet", false);
        machine("alice", "Resumed", true, 0, "saved");
        machine("bob", "Mail", true);
        machine("carol", "Lab", true, 1, "aborted");
        // One machine on a second volume when the host has one to offer.
        if (QStorageInfo(QStringLiteral("/dev/shm")).rootPath() == QLatin1String("/dev/shm") &&
            QStorageInfo(sandbox.root()).rootPath() != QLatin1String("/dev/shm") &&
            secondVolume.isValid()) {
            sandbox.createVM("alice", "Archive", secondVolume.path());
            sandbox.setAutostart("alice", "Archive", true, 3);
            onSecondVolume = true;
        }
    }

    void policy(const QStringList& words) const {
        ASSERT_EQ(cli(QStringList{"policy"} + words).code, 0);
    }

    // "user/machine" of every machine the shared rule says the installed
    // service will start.
    QSet<QString> foretold() const {
        const AutostartConfig config;
        QString error;
        const auto installed =
            BootPolicy::fromFile(readFile(sandbox.root() + config.configFile()).toUtf8(), error);
        // The mount units the unit waits for, or the volume list beside the start script.
        const QSet<QString> volumes = Host::current().installedVolumes();
        const BootSetup setup{true, installed, volumes};
        QSet<QString> names;
        for (const UserSurvey& user : surveyAutostart({"alice", "bob", "carol"})) {
            bool inaccessible = false;
            for (const SurveyedMachine& m : user.machines)
                inaccessible = inaccessible || !m.facts.accessible;
            for (const SurveyedMachine& m : user.machines)
                if (m.setToStart && willStart(setup, m.facts, inaccessible).willStart())
                    names.insert(user.user + "/" + m.name);
        }
        return names;
    }

    QSet<QString> running() const {
        QSet<QString> names;
        for (const QString user : {"alice", "bob", "carol"})
            for (const QString& line : sandbox.vbox(user, {"list", "runningvms"}).split('\n'))
                if (line.startsWith('"'))
                    names.insert(user + "/" + line.section('"', 1, 1));
        return names;
    }

    // Installs with bramblet-cli, then boots: the start command the installed
    // files give, run as the host runs it.
    SandboxBoot::Run installAndBoot() {
        EXPECT_EQ(cli({"install", "--yes", "--no-start-vms"}).code, 0);
        return SandboxBoot::run(sandbox.root(), sandbox.bundle(), SandboxBoot::Action::Start,
                                kTimeFactor);
    }

    static bool onLinux() { return QString(GetParam()) == QLatin1String("linux"); }

    QTemporaryDir secondVolume{QStringLiteral("/dev/shm/bramblet-boot-XXXXXX")};
    bool onSecondVolume = false;
};

// The names sorted and joined, so a failure shows them readably.
std::string listed(const QSet<QString>& names) {
    QStringList sorted = names.values();
    sorted.sort();
    return sorted.join(", ").toStdString();
}

QSet<QString> withArchive(QSet<QString> names, bool archive) {
    if (archive)
        names.insert("alice/Archive");
    return names;
}

} // namespace

TEST_P(Boot, StartsExactlyThePermittedMachines) {
    policy({"default", "deny"});
    policy({"user", "alice", "allow"});
    policy({"user", "bob", "deny"});
    const QSet<QString> expected = withArchive({"alice/Web", "alice/Resumed"}, onSecondVolume);

    const SandboxBoot::Run boot = installAndBoot();
    ASSERT_TRUE(boot.error.isEmpty()) << boot.error.toStdString();
    // The unit's ExecStart= or the plist's ProgramArguments.
    ASSERT_FALSE(boot.command.isEmpty());
    EXPECT_TRUE(boot.command[0].endsWith(onLinux() ? "/VBoxAutostartLinux.sh"
                                                   : "/Library/Application Support/Bramblet/"
                                                     "VBoxAutostartDarwin.sh"))
        << boot.command.join(' ').toStdString();
    EXPECT_EQ(listed(foretold()), listed(expected));
    EXPECT_EQ(listed(running()), listed(expected));
    if (onSecondVolume) {
        // The volume list beside the start script, or the unit's mount requirements.
        const QString volumes = readFile(AutostartConfig().installedPaths()[onLinux() ? 0 : 2]);
        EXPECT_TRUE(volumes.split('\n').contains(onLinux() ? "After=dev-shm.mount" : "/dev/shm"))
            << volumes.toStdString();
    }

    // What the start script logged, read back: who started what, who was refused.
    const CliRun last = cli({"doctor", "--last-boot", "--json"});
    QMap<QString, QStringList> started;
    QStringList denied;
    for (const QJsonValue& value : last.json().object()["users"].toArray()) {
        const QJsonObject user = value.toObject();
        for (const QJsonValue& name : user["started"].toArray())
            started[user["user"].toString()] << name.toString();
        if (user["denied"].toBool())
            denied << user["user"].toString();
    }
    EXPECT_EQ(last.code, 0) << last.out.toStdString();
    QSet<QString> aliceStarted(started["alice"].cbegin(), started["alice"].cend());
    const QSet<QString> aliceExpected =
        withArchive({"Web", "Resumed"}, false) +
        (onSecondVolume ? QSet<QString>{"Archive"} : QSet<QString>());
    EXPECT_EQ(listed(aliceStarted), listed(aliceExpected));
    ASSERT_FALSE(started["alice"].isEmpty());
    EXPECT_EQ(started["alice"].first(), "Resumed"); // delay 0 before delay 2
    denied.sort(); // on Linux the users start side by side, logged as each ends
    EXPECT_EQ(denied.join(", ").toStdString(), "bob, carol");
}

TEST_P(Boot, FollowsTheDefaultPolicyForUsersWithoutAnEntry) {
    policy({"default", "allow"});
    policy({"user", "bob", "deny"});
    const QSet<QString> expected =
        withArchive({"alice/Web", "alice/Resumed", "carol/Lab"}, onSecondVolume);
    const SandboxBoot::Run boot = installAndBoot();
    ASSERT_TRUE(boot.error.isEmpty()) << boot.error.toStdString();
    EXPECT_EQ(listed(foretold()), listed(expected));
    EXPECT_EQ(listed(running()), listed(expected));
    QString error;
    if (!onLinux()) {
        // launchd only starts the script; nothing of the service runs at shutdown.
        EXPECT_EQ(SandboxBoot::installedCommand(sandbox.root(), SandboxBoot::Action::Stop, error),
                  QStringList());
        return;
    }
    // The unit's ExecStop= at shutdown: each machine as its autostop type,
    // chosen with bramblet-cli set, says.
    const std::pair<const char*, const char*> stops[] = {
        {"Web", "savestate"}, {"Resumed", "poweroff"}, {"Lab", "disabled"}};
    for (const auto& [name, type] : stops) {
        const QString user = QString(name) == "Lab" ? "carol" : "alice";
        sandbox.setState(user, name, "poweroff");
        const CliRun set = cli({"set", user, name, "--stop-type", type});
        ASSERT_EQ(set.code, 0) << set.err.toStdString();
        sandbox.setState(user, name, "running");
    }
    const SandboxBoot::Run stop =
        SandboxBoot::run(sandbox.root(), sandbox.bundle(), SandboxBoot::Action::Stop, kTimeFactor);
    // bob is denied, and VBoxAutostart refuses him at stop as at start: told,
    // not a failure of the stop. Lab, which its stop type leaves running, is
    // saved, as at every shutdown, rather than left for systemd to kill.
    ASSERT_TRUE(stop.error.isEmpty()) << stop.error.toStdString();
    EXPECT_EQ(stop.exitCode, 0) << stop.output.toStdString();
    EXPECT_EQ(sandbox.vmInfo("alice", "Web").value("VMState"), "\"saved\"");
    EXPECT_EQ(sandbox.vmInfo("alice", "Resumed").value("VMState"), "\"poweroff\"");
    EXPECT_EQ(sandbox.vmInfo("carol", "Lab").value("VMState"), "\"saved\"");
    const CliRun last = cli({"doctor", "--last-boot", "--json"});
    EXPECT_TRUE(last.json()["shutdown"].toObject()["seen"].toBool()) << last.out.toStdString();
    EXPECT_TRUE(last.json()["killed"].toArray().isEmpty()) << last.out.toStdString();
}

TEST_P(Boot, AnInstalledFileVirtualBoxRefusesStartsNothing) {
    policy({"default", "allow"});
    ASSERT_EQ(cli({"install", "--yes", "--no-start-vms"}).code, 0);
    const QString config = sandbox.root() + AutostartConfig().configFile();
    ASSERT_TRUE(writeFile(config, readFile(config) + "jean-luc = {\n\tallow = true\n}\n"));
    SandboxBoot::run(sandbox.root(), sandbox.bundle(), SandboxBoot::Action::Start, kTimeFactor);
    EXPECT_EQ(listed(foretold()), listed(QSet<QString>()));
    EXPECT_EQ(listed(running()), listed(QSet<QString>()));
    // VirtualBox logs why it refuses the file before its log exists: at boot
    // it says nothing, and the last boot says where to look.
    const CliRun last = cli({"doctor", "--last-boot"});
    EXPECT_EQ(last.code, 1);
    EXPECT_FALSE(last.out.contains("error")) << last.out.toStdString();
    EXPECT_TRUE(last.out.contains("problem  Starting the machines of alice failed (status 1)"))
        << last.out.toStdString();
    const CliRun json = cli({"doctor", "--last-boot", "--json"});
    for (const QJsonValue& user : json.json().object()["users"].toArray())
        EXPECT_TRUE(user.toObject()["problems"].toArray().first().toString().contains(
            "bramblet-cli doctor"));
    const CliRun doctor = cli({"doctor"});
    EXPECT_TRUE(doctor.out.contains("(Unexpected token '' at ")) << doctor.out.toStdString();
    EXPECT_TRUE(doctor.out.contains("no machine of any user will start"));
}

// What VirtualBox reads past and what it refuses for one user only: doctor's
// verdicts, and its findings, are what the boot then does.
TEST_P(Boot, DoctorForetellsABootFromAFileVirtualBoxReadsOnlyInPart) {
    policy({"default", "allow"});
    ASSERT_EQ(cli({"install", "--yes", "--no-start-vms"}).code, 0);
    const QString config = sandbox.root() + AutostartConfig().configFile();
    const QString rendered = readFile(config);
    struct Case {
        const char* appended;
        const char* finding;
        QSet<QString> starting;
    };
    const Case cases[] = {
        {"colour = blue\ncarol = { allow = true colour = red }\n",
         "VirtualBox ignores the unknown key 'colour' on line",
         withArchive({"alice/Web", "alice/Resumed", "bob/Mail", "carol/Lab"}, onSecondVolume)},
        {"bob = { allow = maybe }\n",
         "VirtualBox refuses the entry of user bob ('allow' must be either 'true' or 'false')",
         withArchive({"alice/Web", "alice/Resumed", "carol/Lab"}, onSecondVolume)},
    };
    for (const Case& c : cases) {
        for (const QString& name : running())
            sandbox.setState(name.section('/', 0, 0), name.section('/', 1), "poweroff");
        ASSERT_TRUE(writeFile(config, rendered + c.appended));
        const CliRun doctor = cli({"doctor", "--json"});
        QSet<QString> foretold;
        for (const QJsonValue& value : doctor.json().object()["machines"].toArray()) {
            const QJsonObject machine = value.toObject();
            if (machine["will_start"].toBool())
                foretold.insert(machine["user"].toString() + "/" + machine["name"].toString());
        }
        QStringList findings;
        for (const QJsonValue& value : doctor.json().object()["findings"].toArray())
            findings << value.toObject()["text"].toString();
        EXPECT_TRUE(findings.join('\n').contains(c.finding)) << findings.join('\n').toStdString();
        EXPECT_EQ(listed(foretold), listed(c.starting)) << c.appended;

        SandboxBoot::run(sandbox.root(), sandbox.bundle(), SandboxBoot::Action::Start, kTimeFactor);
        EXPECT_EQ(listed(running()), listed(c.starting)) << c.appended;
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, Boot, ::testing::Values("macos", "linux"),
                         [](const auto& info) { return std::string(info.param); });

// One user's machines cannot hold up or rewrite another's boot: alice's start
// delay of 4294967295 s (VirtualBox's largest) is named by set and doctor, and
// her start is ended at the bound while bob and carol start; carol's machine
// name full of terminal escapes reaches the terminal escaped, and its words
// ("User is not allowed to autostart VMs") do not turn her run into a refusal.
TEST_P(Boot, NoUserHoldsUpOrRewritesAnothersBoot) {
    if (!onLinux())
        GTEST_SKIP() << "the bound is the Linux start script's";
    policy({"default", "allow"});
    const QString escaped = "Lab\x1b[2J\x1b]0;owned\x07 User is not allowed to autostart VMs";
    sandbox.createVM("carol", escaped);
    sandbox.setAutostart("carol", escaped, true, 0);
    int status = -1;
    sandbox.vbox("alice", {"modifyvm", "Web", "--autostart-delay", "4294967295"}, &status);
    ASSERT_EQ(status, 0);
    const CliRun set = cli({"set", "alice", "Web", "--autostart", "on"});
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    EXPECT_TRUE(set.out.contains("Warning: Web: its start delay of 4294967295 s is more than an "
                                 "hour"))
        << set.out.toStdString();
    const CliRun doctor = cli({"doctor"});
    EXPECT_TRUE(doctor.out.contains("Web (alice): its start delay of 4294967295 s"))
        << doctor.out.toStdString();

    // Long enough for bob's and carol's starts on a loaded machine.
    const QByteArray bound = "20";
    qputenv("BRAMBLET_START_WAIT", bound);
    const SandboxBoot::Run boot = installAndBoot();
    qunsetenv("BRAMBLET_START_WAIT");
    ASSERT_TRUE(boot.error.isEmpty()) << boot.error.toStdString();
    EXPECT_EQ(boot.exitCode, 0) << boot.output.toStdString();
    const QSet<QString> started = running();
    for (const QString& name : QStringList{"alice/Resumed", "bob/Mail", "carol/" + escaped})
        EXPECT_TRUE(started.contains(name)) << name.toStdString() << ": " << listed(started);
    EXPECT_FALSE(started.contains("alice/Web"));

    const CliRun last = cli({"doctor", "--last-boot"});
    EXPECT_EQ(last.code, 1);
    EXPECT_FALSE(last.out.contains('\x1b')) << last.out.toStdString();
    EXPECT_FALSE(last.out.contains('\x07'));
    EXPECT_TRUE(last.out.contains("problem  Starting the machines of alice failed (status 124: "
                                  "still running after " +
                                  QString(bound) + " s, ended)"))
        << last.out.toStdString();
    EXPECT_TRUE(last.out.contains("ok       Started the machines of carol"))
        << last.out.toStdString();
    const CliRun json = cli({"doctor", "--last-boot", "--json"});
    for (const QJsonValue& value : json.json().object()["users"].toArray()) {
        const QJsonObject user = value.toObject();
        EXPECT_FALSE(user["denied"].toBool()) << user["user"].toString().toStdString();
        if (user["user"].toString() == "carol") {
            EXPECT_TRUE(user["started"].toArray().contains(QJsonValue(escaped)))
                << last.out.toStdString();
        }
    }
}

// An inaccessible machine ends VBoxAutostart's loop before it starts anything:
// none of alice's machines start, doctor says so for each, and the others'
// machines start.
TEST_P(Boot, AnInaccessibleMachineKeepsItsUsersMachinesFromStarting) {
    policy({"default", "allow"});
    sandbox.createVM("alice", "Gone");
    int status = -1;
    sandbox.vbox("alice", {"simaccessible", "Gone", "off"}, &status);
    ASSERT_EQ(status, 0);
    const CliRun doctor = cli({"doctor"});
    EXPECT_TRUE(doctor.out.contains("Web (alice): "));
    EXPECT_TRUE(doctor.out.contains("it will not start (another machine of alice is inaccessible "
                                    "to VirtualBox, and VBoxAutostart then starts none of "
                                    "alice's machines)"))
        << doctor.out.toStdString();
    installAndBoot();
    EXPECT_EQ(listed(running()), listed({"bob/Mail", "carol/Lab"}));
    EXPECT_EQ(listed(foretold()), listed(running()));
}
