// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowFixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

// Save writes VirtualBox off the window's thread, checks every run, and when
// VirtualBox refuses, says so and shows what the machine really holds.
class SaveTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        sandbox.createVM(me, "alpha");
        sandbox.createVM(me, "beta");
        load();
        select("alpha");
    }
    // The administrator ticks Start at boot and sets the delay.
    void edit(qint64 delay) {
        views.startAtBoot.value = true;
        controller->editor().changeStartAtBoot();
        stepper().edit(delay);
        ASSERT_TRUE(pendingEditShown());
    }
    void breakVirtualBox(const QString& mode) {
        ASSERT_TRUE(writeFile(sandbox.userHome(me) + "/.vboxsim/simfail", mode));
    }
    void mendVirtualBox() { QFile::remove(sandbox.userHome(me) + "/.vboxsim/simfail"); }
};

TEST_F(SaveTest, ControlsAreBusyWhileVirtualBoxIsWrittenAndNoRefreshIsRead) {
    edit(20);
    controller->saver().saveVMConfig();
    EXPECT_TRUE(controller->isReading()); // the write runs on a worker
    EXPECT_FALSE(views.startAtBoot.enabled);
    EXPECT_FALSE(stepper().enabled);
    EXPECT_FALSE(views.save.enabled);
    EXPECT_FALSE(views.revert.enabled);
    EXPECT_EQ(views.status.text, "Saving alpha…");
    const int reads = controller->readsInFlight();
    controller->refreshDetails(); // a tick during the save reads nothing
    EXPECT_EQ(controller->readsInFlight(), reads);
    views.vms.click("beta"); // nor leaves the machine
    EXPECT_EQ(views.vms.selectedRow(), 0);
    EXPECT_EQ(views.status.text, "Saving alpha…");

    settle();
    EXPECT_EQ(sandbox.vmInfo(me, "alpha").value("autostart-enabled"), "\"on\"");
    EXPECT_EQ(sandbox.vmInfo(me, "alpha").value("autostart-delay"), "20");
    EXPECT_TRUE(views.startAtBoot.enabled);
    EXPECT_TRUE(stepper().enabled);
    EXPECT_FALSE(pendingEditShown());
    EXPECT_TRUE(views.status.text.isEmpty());
    EXPECT_TRUE(views.window.alerts.empty());
}

// A refresh that read the machine before the save lands after it: its old
// values must not pose as what VirtualBox holds (a phantom edit).
TEST_F(SaveTest, ARefreshReadBeforeTheSaveDoesNotUndoItsOutcome) {
    // The next run reads at once but answers only when told to.
    const QString tool = VBoxManage::toolPath();
    ASSERT_TRUE(QFile::rename(tool, tool + ".real"));
    ASSERT_TRUE(writeExecutable(tool, "#!/bin/sh\n"
                                      "out=$(\"$0.real\" \"$@\"); status=$?\n"
                                      "if rm \"$0.slow\" 2>/dev/null; then\n"
                                      "  while [ ! -e \"$0.go\" ]; do sleep 0.02; done\n"
                                      "fi\n"
                                      "printf '%s\\n' \"$out\"; exit $status\n"));
    ASSERT_TRUE(writeFile(tool + ".slow", ""));
    controller->refreshDetails();
    QDeadlineTimer deadline(60000);
    while (QFile::exists(tool + ".slow") && !deadline.hasExpired())
        QThread::msleep(5);
    // The refresh has read autostart off and waits; the save goes past it.
    edit(7);
    controller->saver().saveVMConfig();
    deadline = QDeadlineTimer(60000);
    while (views.status.text == "Saving alpha…" && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(writeFile(tool + ".go", ""));
    settle();

    EXPECT_EQ(sandbox.vmInfo(me, "alpha").value("autostart-enabled"), "\"on\"");
    EXPECT_FALSE(pendingEditShown());
    EXPECT_TRUE(views.startAtBoot.value);
    EXPECT_EQ(stepper().value(), 7);
    refresh(); // the next tick reads on, no longer skipped
    EXPECT_FALSE(pendingEditShown());
    EXPECT_TRUE(views.startAtBoot.value);
}

// VirtualBox refuses the modifyvm run: the alert carries its message, and
// the controls show the machine's real values, not the ones typed.
TEST_F(SaveTest, ARefusedSaveIsAlertedAndTheMachineShownAsItIs) {
    sandbox.setAutostart(me, "alpha", false, 3);
    refresh();
    edit(20);
    breakVirtualBox("error:modifyvm");
    controller->saver().saveVMConfig();
    settle();

    const FakeAlert* alert = views.window.lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->shown);
    EXPECT_EQ(alert->message, "The autostart settings of alpha could not be saved.");
    EXPECT_TRUE(alert->informative->contains("Failed to create the VirtualBox object!"))
        << alert->informative->toStdString();
    // Plain words first, VirtualBox's lines after.
    EXPECT_TRUE(alert->informative->startsWith("VirtualBox refused the autostart settings of "
                                               "machine 'alpha'"))
        << alert->informative->toStdString();
    EXPECT_FALSE(views.startAtBoot.value);
    EXPECT_EQ(stepper().value(), 3);
    EXPECT_FALSE(pendingEditShown());
    EXPECT_TRUE(views.startAtBoot.enabled);
    EXPECT_EQ(sandbox.vmInfo(me, "alpha").value("autostart-enabled"), "\"off\"");
}

// Started elsewhere since the last refresh: VirtualBox holds the machine's
// settings locked, and the window shows it running, its controls disabled.
TEST_F(SaveTest, AMachineStartedMeanwhileIsShownRunningAfterTheRefusedSave) {
    edit(20);
    sandbox.setState(me, "alpha", "running");
    controller->saver().saveVMConfig();
    settle();
    ASSERT_TRUE(views.window.lastAlert());
    EXPECT_TRUE(views.window.lastAlert()->informative->contains("'alpha'"));
    EXPECT_EQ(views.vmState.text, "Running");
    EXPECT_FALSE(views.startAtBoot.value);
    EXPECT_FALSE(views.startAtBoot.enabled);
    EXPECT_FALSE(pendingEditShown());
}

// Not even the machine can be read: nothing is written, and the details say
// why instead of showing the values typed as if they were saved.
TEST_F(SaveTest, AnUnreadableMachineShowsTheMessageInPlaceOfTheTypedValues) {
    edit(20);
    breakVirtualBox("error");
    controller->saver().saveVMConfig();
    settle();
    ASSERT_TRUE(views.window.lastAlert());
    EXPECT_TRUE(views.window.lastAlert()->informative->contains("Failed to create the VirtualBox"));
    EXPECT_TRUE(views.vmControls.hidden);
    EXPECT_FALSE(views.vmError.hidden);
    EXPECT_TRUE(views.vmError.text.contains("'alpha'")) << views.vmError.text.toStdString();
    EXPECT_TRUE(controller->editor().confirmSelectionChange());

    mendVirtualBox();
    refresh();
    EXPECT_TRUE(views.vmError.hidden);
    EXPECT_FALSE(views.vmControls.hidden);
    EXPECT_FALSE(views.startAtBoot.value);
    EXPECT_EQ(stepper().value(), 0);
    EXPECT_EQ(sandbox.vmInfo(me, "alpha").value("autostart-enabled"), "\"off\"");
}
