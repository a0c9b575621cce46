// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowFixture.h"

#include "support/SystemPaths.h"
#include "ui/DetailNotes.h"

#include <QFile>

// What the window says without being asked: whether the boot service is
// installed and current, what will keep the shown machine from starting, and
// why its controls are greyed.
class TruthAtAGlanceTest : public WindowTest {
protected:
    FakeAlert& askToInstall() {
        controller->installer().installConfig();
        settle();
        return *views.window.lastAlert();
    }
    void allow(const QString& choice) {
        views.userAllowed.choose(choice);
        controller->users().changeUserAllowed();
        settle();
    }
};

TEST_F(TruthAtAGlanceTest, TheLineByTheInstallButtonsSaysWhetherTheServiceIsInstalledAndCurrent) {
    sandbox.createVM(me, "vm");
    sandbox.setAutostart(me, "vm", true, 0);
    load();
    EXPECT_EQ(views.installState.text, "Not installed");
    EXPECT_FALSE(views.uninstall.enabled);

    allow("Allowed");
    askToInstall().press("Install");
    refresh();
    EXPECT_EQ(views.installState.text, "Installed");
    EXPECT_TRUE(views.uninstall.enabled);

    // The policy changed after the install: the installed file says otherwise.
    allow("Denied");
    refresh();
    EXPECT_EQ(views.installState.text, "Installed, out of date");
    allow("Allowed");
    refresh();
    EXPECT_EQ(views.installState.text, "Installed");

    // A piece gone is out of date too, never "Installed".
    const QStringList pieces = controller->autostartConfig().installedPaths();
    ASSERT_GE(pieces.size(), 2);
    ASSERT_TRUE(QFile::remove(pieces.last()));
    refresh();
    EXPECT_EQ(views.installState.text, "Installed, out of date");

    // A configuration file damaged by hand is not current either.
    askToInstall().press("Install");
    refresh();
    ASSERT_EQ(views.installState.text, "Installed");
    QFile config(SystemPaths::resolve(controller->autostartConfig().configFile()));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write("default_policy = maybe\n");
    config.close();
    refresh();
    EXPECT_EQ(views.installState.text, "Installed, out of date");

    controller->installer().uninstallConfig();
    views.window.lastAlert()->press("Uninstall");
    refresh();
    EXPECT_EQ(views.installState.text, "Not installed");
    EXPECT_FALSE(views.uninstall.enabled);
}

TEST_F(TruthAtAGlanceTest, AMachineSetToStartWarnsWhenThePolicyRefusesItsUser) {
    sandbox.createVM(me, "vm");
    sandbox.setAutostart(me, "vm", true, 0);
    sandbox.createVM(me, "idle");
    load();
    select("vm"); // default deny, no entry for the user
    EXPECT_FALSE(views.vmWarnings.hidden);
    EXPECT_TRUE(views.vmWarnings.text.contains(me)) << views.vmWarnings.text.toStdString();
    EXPECT_TRUE(views.vmWarnings.text.contains("will not start at boot"));

    allow("Allowed"); // follows at once, without a refresh
    EXPECT_TRUE(views.vmWarnings.hidden);
    allow("Denied");
    EXPECT_FALSE(views.vmWarnings.hidden);

    // A machine not set to start has nothing to warn of, until the box is ticked.
    select("idle");
    EXPECT_TRUE(views.vmWarnings.hidden);
    views.startAtBoot.value = true;
    controller->editor().changeStartAtBoot();
    EXPECT_FALSE(views.vmWarnings.hidden);
    views.startAtBoot.value = false;
    controller->editor().changeStartAtBoot();
    EXPECT_TRUE(views.vmWarnings.hidden);

    // No machine shown: no warning left from the last one.
    select("vm");
    ASSERT_FALSE(views.vmWarnings.hidden);
    views.vms.selectRow(-1);
    settle();
    EXPECT_TRUE(views.vmWarnings.hidden);
}

// The rule is VirtualBox's at boot: the user's own entry when VirtualBox can
// read the name, else the default.
TEST_F(TruthAtAGlanceTest, WarningsFollowThePolicyAsVirtualBoxReadsIt) {
    struct Case {
        bool defaultAllow;
        std::optional<bool> userAllowed;
        QString user;
        bool startsAtBoot;
        bool warned;
    };
    const Case cases[] = {
        {false, std::nullopt, "alice", true, true},
        {true, std::nullopt, "alice", true, false},
        {false, true, "alice", true, false},
        {true, false, "alice", true, true},
        {false, false, "alice", false, false},
        // VirtualBox cannot read this name: its own "allow" counts for nothing.
        {false, true, "ann-marie", true, true},
        {true, false, "ann-marie", true, false},
    };
    for (const Case& c : cases) {
        AutostartConfig config;
        config.m_default_policy = c.defaultAllow;
        config.m_users.clear();
        if (c.userAllowed)
            config.m_users.insert(c.user, user_attrib{c.userAllowed});
        const QStringList warnings = DetailNotes::warnings(config, c.user, c.startsAtBoot);
        EXPECT_EQ(!warnings.isEmpty(), c.warned) << c.user.toStdString() << " default "
                                                 << c.defaultAllow << " starts " << c.startsAtBoot;
    }
}

TEST_F(TruthAtAGlanceTest, StatesAreShownInWords) {
    EXPECT_EQ(DetailNotes::stateTitle("poweroff"), "Powered off");
    EXPECT_EQ(DetailNotes::stateTitle("aborted-saved"), "Aborted (saved)");
    // A state this program does not know is shown as VirtualBox wrote it.
    EXPECT_EQ(DetailNotes::stateTitle("somethingnew"), "somethingnew");
}
