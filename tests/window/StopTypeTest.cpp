// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowFixture.h"

#include "support/Shell.h"
#include "testing/sandbox/TestHelpers.h"
#include "vbox/StopType.h"

#include <QFile>

// The stop type pop-up: what it shows, when it may be changed, and what Save
// writes with it.
class StopTypeTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        alphaUUID = sandbox.createVM(me, "alpha");
        sandbox.createVM(me, "beta");
    }
    void setStopType(const QString& vm, const QString& type) {
        sandbox.vbox(me, {"modifyvm", vm, "--autostop-type", type});
    }
    // The type the pop-up shows.
    QString shown() const { return StopType::all().value(views.stopType.indexOfSelectedItem()); }
    // The administrator picks a type.
    void choose(const QString& type) {
        views.stopType.selectItemAtIndex(static_cast<int>(StopType::all().indexOf(type)));
        controller->editor().changeStopType();
    }
    void tickStartAtBoot() {
        views.startAtBoot.value = true;
        controller->editor().changeStartAtBoot();
    }
    // Save's four runs for alpha with this stop type and delay 12.
    // One run: VirtualBox takes every setting of a save together, or none.
    QStringList saveRuns(const QString& stopType) const {
        return {"modifyvm " + alphaUUID + " --autostart-enabled on --autostop-type " + stopType +
                " --defaultfrontend headless --autostart-delay 12"};
    }

    QString alphaUUID;
};

TEST_F(StopTypeTest, ThePopUpShowsTheTypeAndIsOpenOnlyForAStoppedMachineThatStarts) {
    sandbox.setAutostart(me, "beta", true, 5);
    setStopType("beta", "savestate");
    load();
    EXPECT_EQ(views.stopType.items.size(), 4);
    EXPECT_FALSE(views.stopType.enabled);

    select("alpha"); // does not start at boot: acpishutdown, what Save would write
    EXPECT_EQ(shown(), "acpishutdown");
    EXPECT_FALSE(views.stopType.enabled);
    tickStartAtBoot();
    EXPECT_TRUE(views.stopType.enabled);
    controller->editor().revertVMConfig();
    EXPECT_FALSE(views.stopType.enabled);

    select("beta");
    EXPECT_EQ(shown(), "savestate");
    EXPECT_TRUE(views.stopType.enabled);
    EXPECT_FALSE(pendingEditShown());
    sandbox.setState(me, "beta", "running");
    refresh();
    EXPECT_FALSE(views.stopType.enabled);
}

TEST_F(StopTypeTest, AChoiceIsAPendingEditThatRevertUndoes) {
    sandbox.setAutostart(me, "alpha", true, 5);
    setStopType("alpha", "acpishutdown");
    load();
    select("alpha");
    choose("poweroff");
    EXPECT_TRUE(pendingEditShown());
    views.vms.click("beta");
    settle();
    EXPECT_EQ(views.selectedVM.text, "alpha") << "refused while the choice is unsaved";

    controller->editor().revertVMConfig();
    EXPECT_EQ(shown(), "acpishutdown");
    EXPECT_FALSE(pendingEditShown());

    // For a machine that is not to start, Save writes "disabled" whatever the
    // pop-up shows: a choice left there is no edit.
    choose("poweroff");
    views.startAtBoot.value = false;
    controller->editor().changeStartAtBoot();
    EXPECT_FALSE(views.stopType.enabled);
    EXPECT_TRUE(pendingEditShown()) << "start at boot itself changed";
    views.startAtBoot.value = true;
    choose("acpishutdown");
    EXPECT_FALSE(pendingEditShown());
}

// Save writes the chosen type in place of acpishutdown and changes nothing
// else; with no choice the run holds exactly the values Save always wrote.
TEST_F(StopTypeTest, SaveRunsOneModifyvmWithTheChosenType) {
    load();
    controller->windowWillClose(); // no tick adds its runs
    for (const QString& choice : {QString(), QString("savestate")}) {
        SCOPED_TRACE(choice.toStdString());
        sandbox.setAutostart(me, "alpha", false, 0);
        setStopType("alpha", "disabled");
        sandbox.vbox(me, {"modifyvm", "alpha", "--defaultfrontend", "default"});
        views.vms.click("beta");
        settle();
        views.vms.click("alpha");
        settle();
        tickStartAtBoot();
        stepper().setValue(12);
        if (!choice.isEmpty())
            choose(choice);
        QFile::remove(callLog());
        {
            const ScopedEnv log("VBOXSIM_CALL_LOG", callLog());
            save();
            settle();
        }
        EXPECT_EQ(modifyvmRuns(), saveRuns(choice.isEmpty() ? "acpishutdown" : choice));
        EXPECT_EQ(sandbox.vmInfo(me, "alpha").value("autostop-type"),
                  '"' + (choice.isEmpty() ? QString("acpishutdown") : choice) + '"');
        EXPECT_FALSE(pendingEditShown());
    }
}

// A type set for the machine is kept when only its delay is saved.
TEST_F(StopTypeTest, SavingTheDelayKeepsTheMachinesType) {
    sandbox.setAutostart(me, "alpha", true, 5);
    setStopType("alpha", "savestate");
    load();
    select("alpha");
    stepper().stepUp();
    save();
    settle();
    const auto info = sandbox.vmInfo(me, "alpha");
    EXPECT_EQ(info.value("autostart-delay"), "6");
    EXPECT_EQ(info.value("autostop-type"), "\"savestate\"");
}

// VirtualBox 7.0 and earlier do not report the stop type: acpishutdown is
// preselected, and Save without a choice makes exactly the runs it always made.
TEST_F(StopTypeTest, AVirtualBoxThatReportsNoTypePreselectsAcpiShutdown) {
    const QString tool = VBoxManage::toolPath();
    ASSERT_TRUE(QFile::rename(tool, tool + ".real"));
    ASSERT_TRUE(writeExecutable(tool, "#!/bin/sh\n" + shellQuoted(tool + ".real") +
                                          " \"$@\" | grep -v '^autostop-type='\n"));
    sandbox.setAutostart(me, "alpha", true, 3);
    setStopType("alpha", "savestate");
    load();
    controller->windowWillClose();
    select("alpha");
    EXPECT_EQ(shown(), "acpishutdown");
    EXPECT_TRUE(views.stopType.enabled);
    EXPECT_FALSE(pendingEditShown());

    stepper().setValue(12);
    {
        const ScopedEnv log("VBOXSIM_CALL_LOG", callLog());
        save();
        settle();
    }
    EXPECT_EQ(modifyvmRuns(), saveRuns("acpishutdown"));
}
