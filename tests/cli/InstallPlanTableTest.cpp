// SPDX-License-Identifier: GPL-3.0-or-later
// One install plan behind every front end: the window's Install sheet (its
// controllers on fake views), `bramblet-cli install` and `apply` reach the
// same decision over the same worlds, with the same words.

#if __has_include("FakeViews.h")

#include "CliFixture.h"

#include "FakeViews.h"
#include "Settle.h"
#include "autostart/AutostartConfig.h"
#include "installers/InstallPlan.h"
#include "testing/sandbox/TestHelpers.h"
#include "ui/BrambletWindow.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

// Declared ahead so that World, inside the anonymous namespace, can hold a builder taking the
// fixture, which is defined only after it.
class InstallPlanTable;

namespace {

// What a front end showed of the plan.
struct SeenPlan {
    // fromFailure can also put "exit N" here when a run ends with a code other than 0 or 1, so
    // that the comparison prints the code.
    QString action;        // install, uninstall or refuse
    QString refusal;       // the refusal's sentence, as the CLI words it
    QStringList starting;  // "user/name"
    QStringList heldBack;  // "user/name"
    QStringList unread;    // the users whose VirtualBox could not be read
    QString defaultButton; // the window's sheet only
};

// Lets gtest print a whole plan on one line when an expectation fails; defaultButton is left out,
// since only the window has one.
std::ostream& operator<<(std::ostream& out, const SeenPlan& plan) {
    return out << plan.action.toStdString() << " [" << plan.refusal.toStdString() << "] start("
               << plan.starting.join(',').toStdString() << ") held("
               << plan.heldBack.join(',').toStdString() << ") unread("
               << plan.unread.join(',').toStdString() << ")";
}

// The window's alert message and the CLI's refusal sentence are compared only after this lowers
// the first letter; an empty text comes back unchanged.
QString lowerFirst(QString text) {
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

// "alice — Web" and "alice — Web: why" as "alice/Web".
QStringList owned(const QStringList& lines) {
    QStringList machines;
    for (const QString& line : lines)
        machines << line.section(QStringLiteral(": "), 0, 0).replace(QStringLiteral(" — "), "/");
    return machines;
}

QStringList owned(const QJsonArray& machines) {
    QStringList list;
    // {"user": "bob", "name": "Db"} becomes "bob/Db"; an entry missing either key gives an empty
    // part, such as "bob/".
    for (const QJsonValue& machine : machines)
        list << machine["user"].toString() + '/' + machine["name"].toString();
    return list;
}

SeenPlan fromJson(const QJsonObject& plan) {
    SeenPlan seen;
    // Only action, starting and held_back are read, so refusal, unread and defaultButton stay
    // empty, as a successful answer expects.
    seen.action = plan["action"].toString();
    seen.starting = owned(plan["starting"].toArray());
    seen.heldBack = owned(plan["held_back"].toArray());
    return seen;
}

// The refusal words found in a failed run's output, and the users it names.
SeenPlan fromFailure(const CliRun& run, const QStringList& users) {
    SeenPlan seen;
    // Exit code 1 counts as a refusal; any other failing code shows as "exit N" and so fails the
    // action comparison.
    seen.action = run.code == 1 ? "refuse" : "exit " + QString::number(run.code);
    const QString said = run.out + run.err;
    // Both refusal sentences are looked for; when the output holds both, the later one in this
    // list wins.
    for (const QString& refusal :
         {InstallPlanning::usersRefusal(), InstallPlanning::unreadRefusal()})
        if (said.contains(refusal))
            seen.refusal = refusal;
    // Users are searched for only after the first "skip" in the output, and none are found when
    // there is no "skip"; they are listed in the order given here, not in the order the output
    // names them.
    const QString hint = said.section(QStringLiteral("skip"), 1);
    for (const QString& user : users)
        if (hint.contains(user))
            seen.unread << user;
    return seen;
}

struct World {
    const char* name;
    // Sets up the sandbox through the fixture's helpers before any front end is asked.
    void (*build)(InstallPlanTable&);
    SeenPlan expected;
};

// gtest prints a parameter through this, and only the world's name is shown.
void PrintTo(const World& world, std::ostream* out) {
    *out << world.name;
}

// Saves a policy whose entry for this user is set to true; in machines_to_start, alice's machine
// then starts while bob's, with no such entry, is held back.
void allow(const QString& user) {
    AutostartConfig policy;
    policy.m_users[user] = user_attrib{true};
    policy.save();
}

} // namespace

class InstallPlanTable : public CliTest, public ::testing::WithParamInterface<World> {
public:
    // For the worlds' builders.
    void make(const QString& user, const QString& name, bool autostart) {
        machine(user, name, autostart);
    }
    void breakVirtualBoxOf(const QString& user) {
        // A simfail file under the user's .vboxsim makes that user's VirtualBox unreadable; the
        // ASSERT ends only this helper, not the builder that called it.
        ASSERT_TRUE(writeFile(sandbox.userHome(user) + "/.vboxsim/simfail", "error"));
    }
    void breakUsersScript() {
        // The bundled users script is replaced by one that writes to stderr and exits 2, which
        // every front end must turn into the users refusal.
        ASSERT_TRUE(writeExecutable(sandbox.bundle() + "/share/bramblet/vboxusers.sh",
                                    "#!/bin/sh\necho 'no passwd' >&2\nexit 2\n"));
    }
    void removeSettingsFile(const QString& user, const QString& name) {
        // With the machine's settings file gone, a_volume_missing expects the machine held back
        // although its user is allowed.
        ASSERT_TRUE(QFile::remove(settingsFileOf(user, name)));
    }

protected:
    // The window's Install button, its sheet read back; nothing is pressed.
    SeenPlan windowPlan() {
        FakeWindow views;
        BrambletWindow window;
        window.setOutlets(views.outlets());
        window.windowDidLoad();
        settle(window);
        // The sheet is asked for only after the window has settled, so that the plan is made over
        // the machines it has loaded; the second settle lets the sheet appear.
        window.installer().installConfig();
        settle(window);
        SeenPlan seen;
        if (views.window.alerts.empty())
            return seen;
        const FakeAlert& alert = *views.window.lastAlert();
        seen.defaultButton = alert.defaultButton();
        // The buttons tell the decision apart: Install and Cancel for an install, Uninstall and
        // Cancel for a removal, anything else for a refusal.
        if (alert.buttons == QStringList{"Install", "Cancel"}) {
            seen.action = "install";
            // The lines under no heading are the machines that would start.
            seen.starting = owned(alert.linesUnder(QString()));
            seen.heldBack =
                owned(alert.linesUnder("These VMs are set to start, but will not start at boot:"));
        } else if (alert.buttons == QStringList{"Uninstall", "Cancel"}) {
            seen.action = "uninstall";
        } else {
            seen.action = "refuse";
            seen.refusal = lowerFirst(alert.message);
            // A refusal with two buttons, as for an unreadable user, lists those users under no
            // heading; the one-button refusal lists none.
            if (alert.buttons.size() == 2)
                seen.unread = alert.linesUnder(QString());
        }
        window.windowWillClose();
        return seen;
    }

    // apply, asked to install, checked only: the plan it would install by.
    SeenPlan applyPlan() {
        const QString file = sandbox.root() + "/service.json";
        // --check only plans, so the sandbox is left as it was for the install that follows.
        EXPECT_TRUE(writeFile(file, R"({"service": {"installed": true}})"));
        const CliRun run = cli({"apply", file, "--check", "--json"});
        if (run.code != 0)
            return fromFailure(run, {"alice", "bob"});
        return fromJson(run.json()["install"].toObject());
    }

    SeenPlan cliPlan() {
        const CliRun run = cli({"install", "--yes", "--json"});
        if (run.code != 0)
            return fromFailure(run, {"alice", "bob"});
        return fromJson(run.json().object());
    }
};

TEST_P(InstallPlanTable, TheWindowTheCliAndApplyReachTheSamePlan) {
    const World& world = GetParam();
    // The world is built once and shared by all three front ends.
    world.build(*this);
    const SeenPlan& expected = world.expected;
    const auto same = [&](const SeenPlan& seen, const char* who) {
        EXPECT_EQ(seen.action, expected.action) << who << ": " << seen;
        EXPECT_EQ(seen.refusal, expected.refusal) << who << ": " << seen;
        EXPECT_EQ(seen.starting, expected.starting) << who << ": " << seen;
        EXPECT_EQ(seen.heldBack, expected.heldBack) << who << ": " << seen;
        EXPECT_EQ(seen.unread, expected.unread) << who << ": " << seen;
    };
    // The window and apply --check only read the plan; install --yes acts on it, so it is run
    // last.
    const SeenPlan window = windowPlan();
    same(window, "window");
    // Return never removes the service, nor installs one that starts nothing.
    EXPECT_EQ(window.defaultButton, expected.defaultButton) << window;
    same(applyPlan(), "apply");
    same(cliPlan(), "install");
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, InstallPlanTable,
    ::testing::Values(
        World{"users_script_fails",
              [](InstallPlanTable& world) { world.breakUsersScript(); },
              {"refuse", InstallPlanning::usersRefusal(), {}, {}, {}, "OK"}},
        World{"one_user_unreadable",
              [](InstallPlanTable& world) {
                  // bob's machine can be read and alice's VirtualBox cannot, so only alice is
                  // named as unread.
                  world.make("bob", "Db", true);
                  world.breakVirtualBoxOf("alice");
              },
              {"refuse", InstallPlanning::unreadRefusal(), {}, {}, {"alice"}, "Cancel"}},
        World{"nothing_to_start",
              [](InstallPlanTable& world) { world.make("alice", "Quiet", false); },
              {"uninstall", {}, {}, {}, {}, "Cancel"}},
        World{"machines_to_start",
              [](InstallPlanTable& world) {
                  world.make("alice", "Web", true);
                  world.make("bob", "Db", true);
                  allow("alice");
              },
              {"install", {}, {"alice/Web"}, {"bob/Db"}, {}, "Install"}},
        World{"a_volume_missing",
              [](InstallPlanTable& world) {
                  world.make("alice", "Web", true);
                  allow("alice");
                  // The settings file is removed after the policy is saved, so alice is still
                  // allowed.
                  world.removeSettingsFile("alice", "Web");
              },
              {"install", {}, {}, {"alice/Web"}, {}, "Cancel"}}),
    [](const ::testing::TestParamInfo<World>& info) { return std::string(info.param.name); });

// Going on past an unreadable user is a choice each front end offers by name,
// never by default: the others' machines are installed for, hers are said to
// be unknown, and doctor still names her.
TEST_F(CliTest, EveryFrontEndGoesPastAnUnreadableUserOnlyWhenTold) {
    // Only alice is unreadable, and bob is allowed, so bob's Db is the one machine left to
    // install.
    machine("bob", "Db", true);
    allow("bob");
    ASSERT_TRUE(writeFile(sandbox.userHome("alice") + "/.vboxsim/simfail", "error"));

    FakeWindow views;
    BrambletWindow window;
    window.setOutlets(views.outlets());
    window.windowDidLoad();
    settle(window);
    window.installer().installConfig();
    settle(window);
    ASSERT_FALSE(views.window.alerts.empty());
    FakeAlert& refusal = *views.window.lastAlert();
    EXPECT_EQ(refusal.defaultButton(), "Cancel");
    // The refusal's default is Cancel, so going on takes pressing this button by its name; the
    // install sheet then replaces it as the last alert.
    refusal.press("Install Without Their Machines…");
    FakeAlert& sheet = *views.window.lastAlert();
    ASSERT_EQ(sheet.buttons, (QStringList{"Install", "Cancel"}));
    EXPECT_EQ(sheet.linesUnder(QString()), QStringList{"bob — Db"});
    ASSERT_TRUE(sheet.informative);
    EXPECT_TRUE(sheet.informative->contains("the machines of alice are not known"))
        << sheet.informative->toStdString();
    window.windowWillClose();

    const QString file = sandbox.root() + "/service.json";
    ASSERT_TRUE(
        writeFile(file, R"({"service": {"installed": true, "skip_unreadable": ["alice"]}})"));
    const CliRun check = cli({"apply", file, "--check", "--json"});
    ASSERT_EQ(check.code, 0) << check.err.toStdString() << check.out.toStdString();
    const QJsonObject planned = check.json()["install"].toObject();
    EXPECT_EQ(planned["skipped"], QJsonArray{"alice"});
    EXPECT_EQ(planned["vms"], QJsonArray{"Db"});

    // The CLI is told the same with --skip-unreadable, and unlike apply --check, this run
    // installs.
    const CliRun install = cli({"install", "--yes", "--json", "--skip-unreadable", "alice"});
    ASSERT_EQ(install.code, 0) << install.err.toStdString();
    EXPECT_EQ(install.json()["action"], "install");
    EXPECT_EQ(install.json()["skipped"], QJsonArray{"alice"});
    EXPECT_EQ(install.json()["vms"], QJsonArray{"Db"});
    EXPECT_TRUE(install.json()["notes"].toArray().contains(
        "the machines of alice are not known (VirtualBox could not be read for them): they are "
        "not listed here, and their volumes are not waited for"));
    EXPECT_TRUE(AutostartConfig().isInstalled());

    const CliRun doctor = cli({"doctor"});
    // Though skipped for the install, alice must still show up in doctor's output.
    EXPECT_TRUE((doctor.out + doctor.err).contains("alice")) << doctor.out.toStdString();
}

// apply asked for an installed service with nothing set to start does what
// install does: it removes the service, and says why.
TEST_F(CliTest, ApplyInstalledWithNothingToStartRemovesAsInstallDoes) {
    machine("alice", "Web", true);
    allow("alice");
    // A first install makes the service installed, so the later apply has one to remove.
    ASSERT_EQ(cli({"install", "--yes"}).code, 0);
    ASSERT_TRUE(AutostartConfig().isInstalled());
    // With alice's only machine off, nothing is left set to start.
    ASSERT_EQ(cli({"set", "alice", "Web", "--autostart", "off"}).code, 0);
    const QString file = sandbox.root() + "/service.json";
    ASSERT_TRUE(writeFile(file, R"({"service": {"installed": true}})"));
    const CliRun run = cli({"apply", file, "--json"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString() << run.out.toStdString();
    const QJsonArray changes = run.json()["changes"].toArray();
    // The removal is the only change apply reports.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0]["action"], "uninstall");
    EXPECT_EQ(run.json()["install"]["action"], "uninstall");
    EXPECT_TRUE(run.json()["warnings"].toArray().contains(
        "service.installed: no machine is set to start, so the boot service is removed, as "
        "install does"));
    EXPECT_FALSE(AutostartConfig().isInstalled());
}

#endif
