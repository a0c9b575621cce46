// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowFixture.h"

#include "ui/DetailNotes.h"

#include <QFile>

// Showing, editing, saving and reverting a machine's autostart settings.
class EditTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        alphaUUID = sandbox.createVM(me, "alpha");
        sandbox.createVM(me, "beta");
        load();
    }
    QString alphaUUID;
};

TEST_F(EditTest, SelectingAStoppedMachineShowsItsDetailsAndEnablesEditing) {
    sandbox.setAutostart(me, "alpha", true, 25);
    select("alpha");
    EXPECT_TRUE(views.makeSelection.hidden);
    EXPECT_FALSE(views.vmControls.hidden);
    EXPECT_EQ(views.selectedVM.text, "alpha");
    EXPECT_EQ(views.vmUUID.text, alphaUUID);
    EXPECT_EQ(views.vmState.text, "Powered off");
    EXPECT_TRUE(views.vmConfig.text.startsWith('"'));
    EXPECT_TRUE(views.vmConfig.text.endsWith("alpha.vbox\""));
    EXPECT_TRUE(views.startAtBoot.value);
    EXPECT_EQ(stepper().value(), 25);
    EXPECT_TRUE(views.startAtBoot.enabled);
    EXPECT_TRUE(stepper().enabled);
    EXPECT_TRUE(views.labelDelay.enabled);
    EXPECT_FALSE(views.save.enabled);
    EXPECT_FALSE(views.revert.enabled);
}

TEST_F(EditTest, EditControlsFollowTheMachineState) {
    const struct {
        const char* state;
        bool editable;
    } cases[] = {{"poweroff", true},
                 {"aborted", true},
                 {"running", false},
                 {"paused", false},
                 {"saved", false}};
    select("alpha");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        sandbox.setState(me, "alpha", c.state);
        views.startAtBoot.value = true; // an edit is pending in every state
        refresh();
        EXPECT_EQ(views.startAtBoot.enabled, c.editable);
        EXPECT_EQ(stepper().enabled, c.editable);
        EXPECT_EQ(views.labelDelay.enabled, c.editable);
        EXPECT_EQ(views.save.enabled, c.editable);
        EXPECT_TRUE(views.revert.enabled); // a pending edit can always be dropped
        // Greyed controls say why; editable ones have nothing beside them.
        EXPECT_EQ(views.lockedReason.hidden, c.editable);
        EXPECT_EQ(views.lockedReason.text.isEmpty(), c.editable);
        if (std::string(c.state) == "running") {
            EXPECT_EQ(views.lockedReason.text, "Stop the machine to change these");
        }
        if (std::string(c.state) == "saved") {
            EXPECT_TRUE(views.lockedReason.text.startsWith("Discard the saved state"));
        }
        views.startAtBoot.value = false;
    }
}

TEST_F(EditTest, TickingStartAtBootHoldsTheSelectionUntilSaved) {
    select("alpha");
    views.startAtBoot.value = true;
    refresh();
    EXPECT_TRUE(pendingEditShown());

    views.vms.click("beta");

    settle();
    EXPECT_EQ(views.vms.selectedRow(), 0); // refused: still alpha
    EXPECT_EQ(views.selectedVM.text, "alpha");

    stepper().setValue(12);
    save();
    const auto info = sandbox.vmInfo(me, "alpha");
    EXPECT_EQ(info.value("autostart-enabled"), "\"on\"");
    EXPECT_EQ(info.value("autostart-delay"), "12");
    EXPECT_EQ(info.value("defaultfrontend"), "\"headless\"");
    if (info.contains("autostop-type")) {
        EXPECT_EQ(info.value("autostop-type"), "\"acpishutdown\"");
    }
    EXPECT_TRUE(controller->editor().confirmSelectionChange()); // at once, before any refresh
    refresh();
    EXPECT_FALSE(pendingEditShown());

    views.vms.click("beta");

    settle();
    EXPECT_EQ(views.selectedVM.text, "beta");
}

TEST_F(EditTest, SaveOfOnlyTheDelayWritesTheUnchangedFlagToo) {
    sandbox.setAutostart(me, "alpha", true, 5);
    select("alpha");
    stepper().stepUp();
    refresh();
    EXPECT_TRUE(pendingEditShown());
    views.vms.click("beta");
    settle();
    EXPECT_EQ(views.selectedVM.text, "alpha");
    save();
    const auto info = sandbox.vmInfo(me, "alpha");
    EXPECT_EQ(info.value("autostart-enabled"), "\"on\"");
    EXPECT_EQ(info.value("autostart-delay"), "6");
}

TEST_F(EditTest, EditUndoneByHandIsNoPendingEdit) {
    sandbox.setAutostart(me, "alpha", false, 5);
    select("alpha");
    views.startAtBoot.value = true;
    views.startAtBoot.value = false;
    stepper().stepUp();
    stepper().stepDown();
    refresh();
    EXPECT_FALSE(pendingEditShown());
    EXPECT_TRUE(controller->editor().confirmSelectionChange());
}

TEST_F(EditTest, RevertRestoresTheStoredSettings) {
    sandbox.setAutostart(me, "alpha", true, 30);
    select("alpha");
    views.startAtBoot.value = false;
    stepper().setValue(3);
    refresh();
    EXPECT_TRUE(pendingEditShown());
    controller->editor().revertVMConfig();
    EXPECT_TRUE(views.startAtBoot.value);
    EXPECT_EQ(stepper().value(), 30);
    EXPECT_FALSE(pendingEditShown());
    EXPECT_EQ(sandbox.vmInfo(me, "alpha").value("autostart-delay"), "30"); // nothing written
}

TEST_F(EditTest, ChangeMadeOutsideShowsAsPendingEdit) {
    select("alpha");
    sandbox.setAutostart(me, "alpha", true, 40);
    refresh();
    EXPECT_TRUE(pendingEditShown());
    EXPECT_FALSE(views.startAtBoot.value); // the controls keep what they showed
    views.vms.click("beta");
    settle();
    EXPECT_EQ(views.selectedVM.text, "alpha");
    controller->editor().revertVMConfig(); // takes VirtualBox's new values
    EXPECT_TRUE(views.startAtBoot.value);
    EXPECT_EQ(stepper().value(), 40);
}

// Settings changed while another machine was selected (by another front end
// or the machine's owner): selecting the machine again shows them, with no
// phantom edit that Save would write back over them.
TEST_F(EditTest, ReselectedMachineShowsWhatVirtualBoxHoldsNow) {
    select("alpha");
    select("beta");
    sandbox.setAutostart(me, "alpha", true, 25);
    select("alpha");
    EXPECT_TRUE(views.startAtBoot.value);
    EXPECT_EQ(stepper().value(), 25);
    EXPECT_FALSE(pendingEditShown());
    views.vms.click("beta");
    settle();
    EXPECT_EQ(views.selectedVM.text, "beta");
}

TEST_F(EditTest, NothingSelectedOrOutOfRangeSavesAndRevertsNothing) {
    EXPECT_TRUE(controller->editor().confirmSelectionChange());
    views.startAtBoot.value = true;
    save();
    controller->editor().revertVMConfig();
    EXPECT_TRUE(views.startAtBoot.value);
    views.vms.forceSelectedRow(7);
    EXPECT_TRUE(controller->editor().confirmSelectionChange());
    save();
    EXPECT_EQ(sandbox.vmInfo(me, "alpha").value("autostart-enabled"), "\"off\"");
    EXPECT_EQ(sandbox.vmInfo(me, "beta").value("autostart-enabled"), "\"off\"");
}

// A delay stored outside 0 to 60 by another tool shows clamped; that is no
// edit of the administrator's, and saving another change keeps the delay.
TEST_F(EditTest, DelayOutsideTheStepperRangeIsNoPendingEdit) {
    sandbox.setAutostart(me, "alpha", false, 90);
    select("alpha");
    EXPECT_EQ(stepper().value(), 60);
    EXPECT_FALSE(pendingEditShown());
    EXPECT_TRUE(controller->editor().confirmSelectionChange());
    views.vms.click("beta");
    settle();
    EXPECT_EQ(views.selectedVM.text, "beta");

    views.vms.click("alpha");

    settle();
    views.startAtBoot.value = true;
    save();
    const auto info = sandbox.vmInfo(me, "alpha");
    EXPECT_EQ(info.value("autostart-enabled"), "\"on\"");
    EXPECT_EQ(info.value("autostart-delay"), "90");

    // Moving the stepper is an edit, and then its value is written.
    stepper().stepDown();
    refresh();
    EXPECT_TRUE(pendingEditShown());
    save();
    EXPECT_EQ(sandbox.vmInfo(me, "alpha").value("autostart-delay"), "59");
}

// A delay past the field's range is said with its value; for a machine to
// start at boot, with the warning bramblet-cli gives. The notes stay through
// the refreshes, and saving another setting keeps the delay.
TEST_F(EditTest, ADelayPastTheFieldIsShownWithItsWarning) {
    sandbox.setAutostart(me, "alpha", false, 5000);
    select("alpha");
    EXPECT_EQ(stepper().value(), 60);
    EXPECT_FALSE(views.vmWarnings.hidden);
    EXPECT_TRUE(views.vmWarnings.text.contains("start delay is 5000 s"))
        << views.vmWarnings.text.toStdString();
    EXPECT_FALSE(views.vmWarnings.text.contains("more than an hour")) << "not set to start";

    views.startAtBoot.value = true;
    controller->editor().changeStartAtBoot();
    EXPECT_TRUE(views.vmWarnings.text.contains("start delay of 5000 s is more than an hour"))
        << views.vmWarnings.text.toStdString();
    save();
    refresh();
    EXPECT_EQ(sandbox.vmInfo(me, "alpha").value("autostart-delay"), "5000");
    EXPECT_TRUE(views.vmWarnings.text.contains("more than an hour"))
        << views.vmWarnings.text.toStdString();

    // Moved into the field's range: the delay Save would write has no note.
    stepper().stepDown();
    EXPECT_FALSE(views.vmWarnings.text.contains("start delay"))
        << views.vmWarnings.text.toStdString();
}

// The field's bound and the hour are the edges: only past them is anything said.
TEST(DetailNotesTest, DelayNotesStartPastTheFieldAndPastTheHour) {
    struct Case {
        qint64 delay;
        bool startsAtBoot;
        int notes;
    };
    const Case cases[] = {
        {60, true, 0},   {61, false, 1},   {3600, true, 1},
        {3601, true, 2}, {3601, false, 1}, {4294967296LL, true, 2},
    };
    for (const Case& c : cases) {
        const QStringList notes = DetailNotes::delayNotes(c.delay, 60, c.startsAtBoot);
        EXPECT_EQ(notes.size(), c.notes) << c.delay << " " << notes.join(" | ").toStdString();
    }
}

// Save changes only the two settings: the stored settings file and state stay,
// so the details and the install confirmation still find the machine.
TEST_F(EditTest, SaveKeepsTheStoredSettingsFileAndState) {
    select("alpha");
    const vm_attrib before = controller->tables().m_user_vms[me]["alpha"];
    ASSERT_FALSE(before.cfg.isEmpty());
    views.startAtBoot.value = true;
    save();
    const vm_attrib after = controller->tables().m_user_vms[me]["alpha"];
    EXPECT_TRUE(after.autostart);
    EXPECT_EQ(after.cfg, before.cfg);
    EXPECT_EQ(after.state, before.state);

    views.vms.click("beta"); // alpha keeps the record the save left; no read replaces it
    controller->autostartConfig().m_default_policy = true; // listed only when it will start
    controller->installer().installConfig();
    settle();
    ASSERT_NE(views.window.lastAlert(), nullptr);
    EXPECT_EQ(views.window.lastAlert()->linesUnder(QString()), QStringList{me + " — alpha"});
}

// A machine that could not be read when it was clicked shows why in place of
// its details, while the (hidden) controls still hold the machine shown
// before. Once a later refresh reads it, those stale controls are no edit of
// it: the table must still let the administrator pick another row.
TEST_F(EditTest, MachineUnreadableWhenClickedHoldsNoPendingEdit) {
    select("alpha"); // autostart off, delay 0 in the controls
    sandbox.setAutostart(me, "beta", true, 10);

    const QString tool = VBoxManage::toolPath();
    ASSERT_TRUE(QFile::rename(tool, tool + ".away"));
    views.vms.click("beta");
    settle();
    ASSERT_TRUE(QFile::rename(tool + ".away", tool));
    EXPECT_EQ(views.vms.selectedRow(), 1);
    EXPECT_TRUE(views.makeSelection.hidden);
    EXPECT_TRUE(views.vmControls.hidden);
    EXPECT_FALSE(views.vmError.hidden);
    EXPECT_TRUE(views.vmError.text.contains("'beta'")) << views.vmError.text.toStdString();

    refresh(); // reads beta now
    EXPECT_TRUE(views.vmError.hidden);
    EXPECT_FALSE(views.vmControls.hidden);
    EXPECT_EQ(views.selectedVM.text, "beta");
    EXPECT_TRUE(views.startAtBoot.value);
    EXPECT_TRUE(controller->editor().confirmSelectionChange());
    EXPECT_FALSE(pendingEditShown());
    save();
    EXPECT_EQ(sandbox.vmInfo(me, "beta").value("autostart-delay"), "10");

    views.vms.click("alpha");

    settle();
    EXPECT_EQ(views.vms.selectedRow(), 0);
    EXPECT_EQ(views.selectedVM.text, "alpha");
    EXPECT_FALSE(views.vmControls.hidden);
}

// A machine that starts while an edit is pending cannot take the edit, and the
// table refuses to leave it; Revert must stay available, or the table stays
// locked until the machine stops again.
TEST_F(EditTest, MachineStartedDuringAnEditCanStillBeReverted) {
    select("alpha");
    views.startAtBoot.value = true;
    sandbox.setState(me, "alpha", "running");
    refresh();
    EXPECT_FALSE(views.save.enabled);
    EXPECT_FALSE(views.startAtBoot.enabled);
    EXPECT_TRUE(views.revert.enabled);
    views.vms.click("beta");
    settle();
    EXPECT_EQ(views.selectedVM.text, "alpha");

    controller->editor().revertVMConfig();
    EXPECT_FALSE(views.startAtBoot.value);
    EXPECT_FALSE(views.revert.enabled);
    views.vms.click("beta");
    settle();
    EXPECT_EQ(views.selectedVM.text, "beta");
    EXPECT_EQ(sandbox.vmInfo(me, "alpha").value("autostart-enabled"), "\"off\"");
}

// The controls answer the edit itself, not the next second's refresh, and a
// refused click says why.
TEST_F(EditTest, ControlsTellTheTruthAtOnce) {
    select("alpha");
    views.startAtBoot.value = true;
    controller->editor().changeStartAtBoot(); // the click alone
    EXPECT_TRUE(pendingEditShown());

    views.vms.click("beta");

    settle();
    EXPECT_EQ(views.vms.selectedRow(), 0);
    EXPECT_EQ(views.status.text, "Save or revert the changes to alpha first");
    controller->editor().revertVMConfig();
    EXPECT_FALSE(pendingEditShown());
    EXPECT_TRUE(views.status.text.isEmpty());

    stepper().stepUp();
    EXPECT_TRUE(pendingEditShown());
    stepper().stepDown();
    EXPECT_FALSE(pendingEditShown());

    sandbox.setState(me, "alpha", "running"); // started elsewhere
    refresh();
    EXPECT_EQ(views.vmState.text, "Running");
    EXPECT_FALSE(views.startAtBoot.enabled);
}
