// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowFixture.h"

#include "testing/sandbox/TestHelpers.h"

#include <QFile>

// Two machines of one user may share a name. The window keys its rows by name,
// so such a name stands for neither machine: both rows are shown, neither is
// read or written, and the pane says how to change them instead.
class SharedNameTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        alphaUUID = sandbox.createVM(me, "alpha");
        twinA = sandbox.createVM(me, "Twin");
        twinB = sandbox.createVM(me, "Twin", sandbox.userHome(me) + "/other");
        ASSERT_FALSE(twinA.isEmpty() || twinB.isEmpty());
        sandbox.setAutostart(me, "alpha", false, 0);
        QFile::remove(callLog());
    }
    // The runs of the simulated tool that name one of the twins.
    QStringList twinRuns() const {
        return loggedRuns([this](const QString& run) {
            return run.contains(twinA, Qt::CaseInsensitive) ||
                   run.contains(twinB, Qt::CaseInsensitive) || run.contains("Twin");
        });
    }
    // The administrator clicks the row, ticks Start at boot and presses Save.
    void trySave(int row) {
        views.vms.selectRow(row);
        settle();
        refresh();
        views.startAtBoot.value = true;
        controller->editor().changeStartAtBoot();
        controller->saver().saveVMConfig();
        settle();
    }
    QString delayOf(const QString& uuid) const {
        return sandbox.vbox(me, {"showvminfo", uuid, "--machinereadable"})
            .section("autostart-delay=", 1)
            .section('\n', 0, 0);
    }

    QString alphaUUID, twinA, twinB;
};

TEST_F(SharedNameTest, BothRowsShownNeitherReadNorWritten) {
    const ScopedEnv log("VBOXSIM_CALL_LOG", callLog());
    load();
    ASSERT_EQ(views.vms.rows, (QStringList{"alpha", "Twin", "Twin"}));

    for (const int row : {1, 2}) {
        SCOPED_TRACE(row);
        trySave(row);
        EXPECT_EQ(views.vms.selectedRow(), row);
        EXPECT_TRUE(views.vmControls.hidden);
        EXPECT_TRUE(views.makeSelection.hidden);
        EXPECT_FALSE(views.vmError.hidden);
        const QString& why = views.vmError.text;
        EXPECT_TRUE(why.contains("bramblet-cli set " + me + " UUID")) << why.toStdString();
        EXPECT_TRUE(why.contains(twinA) && why.contains(twinB)) << why.toStdString();
    }
    EXPECT_TRUE(modifyvmRuns().isEmpty()) << modifyvmRuns().join('\n').toStdString();
    EXPECT_TRUE(twinRuns().isEmpty()) << twinRuns().join('\n').toStdString();
    EXPECT_FALSE(controller->tables().vm_uuids.contains("Twin"));

    // The user's other machine stays editable, and Save writes only it.
    trySave(0);
    EXPECT_TRUE(views.vmError.hidden);
    EXPECT_FALSE(views.vmControls.hidden);
    EXPECT_EQ(sandbox.vmInfo(me, "alpha").value("autostart-enabled"), "\"on\"");
    for (const QString& run : modifyvmRuns())
        EXPECT_TRUE(run.startsWith("modifyvm " + alphaUUID + " ")) << run.toStdString();
    EXPECT_FALSE(modifyvmRuns().isEmpty());
    EXPECT_TRUE(twinRuns().isEmpty()) << twinRuns().join('\n').toStdString();
    EXPECT_EQ(sandbox.vbox(me, {"showvminfo", twinA, "--machinereadable"})
                  .contains("autostart-enabled=\"off\""),
              true);
    EXPECT_EQ(delayOf(twinB), "0");
}

// A machine shown alone loses its details once a second machine of its name
// is listed: an edit pending on it can no longer reach either machine.
TEST_F(SharedNameTest, ASecondMachineOfTheShownNameEndsItsEdit) {
    QFile::remove(callLog());
    sandbox.vbox(me, {"unregistervm", twinB, "--delete"});
    load();
    ASSERT_EQ(views.vms.rows, (QStringList{"alpha", "Twin"}));
    views.vms.click("Twin");
    settle();
    refresh();
    ASSERT_FALSE(views.vmControls.hidden);
    views.startAtBoot.value = true;
    controller->editor().changeStartAtBoot();

    twinB = sandbox.createVM(me, "Twin", sandbox.userHome(me) + "/other");
    const ScopedEnv log("VBOXSIM_CALL_LOG", callLog());
    controller->users().selectUser(); // the same user's list, read again
    settle();
    EXPECT_EQ(views.vms.rows, (QStringList{"alpha", "Twin", "Twin"}));
    EXPECT_TRUE(views.vmControls.hidden);
    controller->saver().saveVMConfig();
    settle();
    EXPECT_TRUE(modifyvmRuns().isEmpty()) << modifyvmRuns().join('\n').toStdString();
    EXPECT_EQ(sandbox.vmInfo(me, twinA).value("autostart-enabled"), "\"off\"");
}
