// SPDX-License-Identifier: GPL-3.0-or-later
// The install plan's rule, on gatherings made by hand: what refuses, what
// goes past an unreadable user, and how long the stop may take.
#include "installers/InstallPlan.h"

#include "testing/sandbox/TestSandbox.h"

#include <gtest/gtest.h>

namespace {

// Every machine built here is on volume "/", and its name, owner and stop type come from the
// arguments.
MachineBootFacts setToStart(const QString& user, const QString& name, const QString& stopType) {
    MachineBootFacts facts;
    facts.user = user;
    facts.machine = name;
    facts.volume = QStringLiteral("/");
    facts.stopType = stopType;
    return facts;
}

// Mirrors each machine into setToStart, volumes, names and owners. Each unread user is added both
// to unreadUsers and as one failure line naming that user.
AutostartGathering gathered(const QList<MachineBootFacts>& machines,
                            const QStringList& unread = {}) {
    AutostartGathering gathering;
    for (const MachineBootFacts& facts : machines) {
        gathering.setToStart << facts;
        gathering.volumes.insert(*facts.volume);
        gathering.names << facts.machine;
        gathering.owners << facts.user;
    }
    for (const QString& user : unread) {
        gathering.unreadUsers << user;
        gathering.failures << QStringLiteral("VBoxManage failed for user '%1'").arg(user);
    }
    return gathering;
}

// refusal is matched as a prefix, and empty means none is expected. stopWait is only compared when
// the action is Install.
struct PlanCase {
    const char* what;
    QString usersError;
    AutostartGathering gathering;
    QStringList skip;
    InstallPlan::Action action;
    QString refusal; // its start
    QStringList skipped;
    int stopWait; // install only
};

} // namespace

TEST(InstallPlan, OneRuleDecidesInstallUninstallOrRefuse) {
    const TestSandbox sandbox({}, QStringLiteral("linux"));
    AutostartConfig policy;
    // With a default of allow, no case depends on a per-user setting.
    policy.m_default_policy = true;
    const auto alice = setToStart("alice", "Web", "acpishutdown");
    const auto alice2 = setToStart("alice", "Db", "savestate");
    const auto bob = setToStart("bob", "Mail", "poweroff");
    const PlanCase cases[] = {
        {"users not listed",
         "the users script failed",
         {},
         {},
         InstallPlan::Refuse,
         InstallPlanning::usersRefusal(),
         {},
         0},
        {"nothing set to start", {}, gathered({}), {}, InstallPlan::Uninstall, {}, {}, 0},
        {"an unread user blocks",
         {},
         gathered({bob}, {"alice"}),
         {},
         InstallPlan::Refuse,
         InstallPlanning::unreadRefusal(),
         {},
         0},
        {"skipping someone else does not help",
         {},
         gathered({bob}, {"alice"}),
         {"carol"},
         InstallPlan::Refuse,
         InstallPlanning::unreadRefusal(),
         {},
         0},
        {"gone past by name",
         {},
         gathered({bob}, {"alice"}),
         {"alice"},
         InstallPlan::Install,
         {},
         {"alice"},
         30},
        {"never removed while a user's machines are unknown",
         {},
         gathered({}, {"alice"}),
         {"alice"},
         InstallPlan::Refuse,
         "nothing was changed, because no machine",
         {"alice"},
         0},
        // Each user's machines one after another, per machine and its type;
        // users side by side.
        {"per machine by stop type",
         {},
         gathered({alice, bob, alice2}),
         {},
         InstallPlan::Install,
         {},
         {},
         120 + 60},
    };
    // Each case gets fresh InstallFacts, so no case sees the skip list or the gathering of
    // another. SCOPED_TRACE labels failures with c.what.
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        InstallFacts facts;
        facts.usersError = c.usersError;
        facts.gathering = c.gathering;
        facts.skipUnreadable = c.skip;
        const InstallPlan plan = InstallPlanning::decide(policy, facts);
        EXPECT_EQ(plan.action, c.action);
        // startsWith with an empty prefix is always true, so the next check makes an empty
        // expected refusal mean an empty actual one.
        EXPECT_TRUE(plan.refusal.startsWith(c.refusal)) << plan.refusal.toStdString();
        EXPECT_EQ(plan.refusal.isEmpty(), c.refusal.isEmpty());
        EXPECT_EQ(plan.skipped, c.skipped);
        if (c.action == InstallPlan::Install) {
            EXPECT_EQ(plan.budget.stopWait, c.stopWait);
            // The note must appear exactly when someone was skipped; every case that skips names
            // alice.
            EXPECT_EQ(plan.notes.join('\n').contains("the machines of alice are not known"),
                      !plan.skipped.isEmpty());
        }
        // The JSON's "action" must equal actionName for every outcome, refusals included.
        EXPECT_EQ(plan.json()["action"], plan.actionName());
    }
}
