// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowFixture.h"

#include <QFile>

// A user switch or a search that would drop a pending edit asks first:
// Save saves it and goes on, Discard drops it and goes on, Cancel keeps the
// edit, the user and the search as they were.
namespace {

enum class Change { SwitchUser, Search };
struct Answer {
    Change change;
    const char* button;
};

const char* changeName(Change change) {
    return change == Change::SwitchUser ? "SwitchUser" : "Search";
}

std::string caseName(const ::testing::TestParamInfo<Answer>& info) {
    return std::string(changeName(info.param.change)) + info.param.button;
}

// Save answered, and how VirtualBox takes the write.
struct SaveThenChange {
    Change change;
    const char* name;
    const char* failure; // the simulator's failure for the administrator's machines; "" writes
};

void PrintTo(const SaveThenChange& c, std::ostream* out) {
    *out << changeName(c.change) << c.name;
}

} // namespace

class PendingEditTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        sandbox.setUsers({me, "zoe"});
        sandbox.createVM(me, "alpha");
        sandbox.createVM(me, "beta");
        sandbox.createVM("zoe", "gamma");
        load();
        select("alpha");
        views.startAtBoot.value = true; // ticked by the administrator
        controller->editor().changeStartAtBoot();
        ASSERT_TRUE(pendingEditShown());
    }
    // Makes the change as the administrator would; the pop-up or field shows
    // the new choice before the controller hears of it.
    void make(Change change) {
        if (change == Change::SwitchUser) {
            views.users.choose("zoe");
            controller->users().userChanged();
        } else {
            views.search.text = "bet";
            controller->machineList().changedSearchFilter();
        }
        settle();
    }
    QString alphaAutostart() { return sandbox.vmInfo(me, "alpha").value("autostart-enabled"); }
    QString simfail() const { return sandbox.userHome(me) + "/.vboxsim/simfail"; }
    // The window still shows the edited machine's user, list and edit.
    void expectNothingChanged() const {
        EXPECT_EQ(views.users.selectedItemTitle(), me);
        EXPECT_EQ(views.search.text, "");
        EXPECT_EQ(views.vms.rows, (QStringList{"alpha", "beta"}));
        EXPECT_EQ(views.selectedVM.text, "alpha");
        EXPECT_FALSE(views.vmControls.hidden);
        EXPECT_TRUE(views.startAtBoot.value);
        EXPECT_EQ(stepper().value(), 25);
    }
    // The change was made: zoe's machines, or the search's, and no details.
    void expectChanged(Change change) const {
        if (change == Change::SwitchUser) {
            EXPECT_EQ(views.users.selectedItemTitle(), "zoe");
            EXPECT_EQ(views.vms.rows, QStringList{"gamma"});
        } else {
            EXPECT_EQ(views.search.text, "bet");
            EXPECT_EQ(views.vms.rows, QStringList{"beta"});
        }
        EXPECT_TRUE(views.vmControls.hidden);
    }
};

class PendingEditAnswer : public PendingEditTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(PendingEditAnswer, FollowsTheAnswer) {
    const Answer answer = GetParam();
    const QString button = answer.button;
    make(answer.change);
    FakeAlert* alert = views.window.lastAlert();
    ASSERT_TRUE(alert && alert->shown);
    EXPECT_EQ(alert->buttons, (QStringList{"Save", "Discard", "Cancel"}));
    EXPECT_TRUE(alert->message.contains("alpha"));
    // While asked, the window still shows the edited machine's user and list.
    EXPECT_EQ(views.users.selectedItemTitle(), me);
    EXPECT_EQ(views.search.text, "");
    EXPECT_EQ(views.vms.rows, (QStringList{"alpha", "beta"}));

    alert->press(button);
    settle();
    if (button == "Cancel") {
        EXPECT_EQ(views.users.selectedItemTitle(), me);
        EXPECT_EQ(views.search.text, "");
        EXPECT_EQ(views.vms.rows, (QStringList{"alpha", "beta"}));
        EXPECT_EQ(views.selectedVM.text, "alpha");
        EXPECT_TRUE(views.startAtBoot.value);
        EXPECT_TRUE(pendingEditShown());
        EXPECT_EQ(alphaAutostart(), "\"off\"");
        return;
    }
    EXPECT_EQ(alphaAutostart(), button == "Save" ? "\"on\"" : "\"off\"");
    expectChanged(answer.change);
    EXPECT_FALSE(pendingEditShown());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PendingEditAnswer,
    ::testing::Values(Answer{Change::SwitchUser, "Save"}, Answer{Change::SwitchUser, "Discard"},
                      Answer{Change::SwitchUser, "Cancel"}, Answer{Change::Search, "Save"},
                      Answer{Change::Search, "Discard"}, Answer{Change::Search, "Cancel"}),
    caseName);

// Only a change that would drop the edit asks.
TEST_F(PendingEditTest, ASearchThatKeepsTheMachineListedAsksNothing) {
    views.search.text = "ALP";
    controller->machineList().changedSearchFilter();
    settle();
    EXPECT_TRUE(views.window.alerts.empty());
    EXPECT_EQ(views.vms.rows, QStringList{"alpha"});
    EXPECT_TRUE(pendingEditShown());

    views.search.text = "";
    controller->machineList().changedSearchFilter();
    controller->editor().revertVMConfig(); // nothing pending: a switch just switches
    views.users.choose("zoe");
    controller->users().userChanged();
    settle();
    EXPECT_TRUE(views.window.alerts.empty());
    EXPECT_EQ(views.vms.rows, QStringList{"gamma"});
}

// A machine that started meanwhile cannot take the edit: it can be dropped
// or kept, not saved.
TEST_F(PendingEditTest, AMachineNoLongerStoppedOffersNoSave) {
    sandbox.setState(me, "alpha", "running");
    refresh();
    make(Change::SwitchUser);
    FakeAlert* alert = views.window.lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->buttons, (QStringList{"Discard", "Cancel"}));
    alert->press("Discard");
    settle();
    EXPECT_EQ(views.users.selectedItemTitle(), "zoe");
    EXPECT_EQ(alphaAutostart(), "\"off\"");
}

// Save then switch (or search): the change is made only once VirtualBox took
// the edit. A refused write keeps the user, the search, the machine and the
// edit, so nothing the administrator did not choose to discard is lost.
class PendingEditSaved : public PendingEditTest,
                         public ::testing::WithParamInterface<SaveThenChange> {};

TEST_P(PendingEditSaved, TheChangeWaitsForTheWrite) {
    const SaveThenChange c = GetParam();
    const bool fails = *c.failure != '\0';
    stepper().edit(25);
    if (fails) {
        ASSERT_TRUE(writeFile(simfail(), c.failure));
    }
    make(c.change);
    ASSERT_TRUE(views.window.lastAlert());
    views.window.lastAlert()->press("Save");

    // While VirtualBox is written: nothing changed yet, and no other change
    // is taken (it would drop the machine being saved).
    ASSERT_TRUE(controller->isReading());
    EXPECT_EQ(views.status.text, "Saving alpha…");
    EXPECT_FALSE(views.save.enabled);
    expectNothingChanged();
    views.users.choose("zoe");
    controller->users().userChanged();
    views.search.text = "alp";
    controller->machineList().changedSearchFilter();
    EXPECT_EQ(views.window.alerts.size(), 1u);
    EXPECT_EQ(views.status.text, "Saving alpha…");
    expectNothingChanged();
    settle();

    if (!fails) {
        EXPECT_EQ(alphaAutostart(), "\"on\"");
        EXPECT_EQ(views.window.alerts.size(), 1u);
        expectChanged(c.change);
        return;
    }
    const FakeAlert* alert = views.window.lastAlert();
    ASSERT_EQ(views.window.alerts.size(), 2u);
    EXPECT_EQ(alert->message, "The autostart settings of alpha could not be saved.");
    EXPECT_TRUE(alert->informative->contains("Failed to create the VirtualBox object!"))
        << alert->informative->toStdString();
    expectNothingChanged();
    EXPECT_TRUE(pendingEditShown());
    EXPECT_FALSE(controller->editor().confirmSelectionChange());
    // Not even the machine could be read again: said above the details.
    EXPECT_EQ(views.vmError.hidden, QByteArray(c.name) != "Unreadable");

    // Mended, Save again: written, and the change given up stays given up.
    ASSERT_TRUE(QFile::remove(simfail()));
    EXPECT_EQ(alphaAutostart(), "\"off\"");
    save();
    EXPECT_EQ(alphaAutostart(), "\"on\"");
    EXPECT_EQ(sandbox.vmInfo(me, "alpha").value("autostart-delay"), "25");
    EXPECT_FALSE(pendingEditShown());
    EXPECT_EQ(views.users.selectedItemTitle(), me);
    EXPECT_EQ(views.vms.rows, (QStringList{"alpha", "beta"}));
}

INSTANTIATE_TEST_SUITE_P(
    Writes, PendingEditSaved,
    ::testing::Values(SaveThenChange{Change::SwitchUser, "Written", ""},
                      SaveThenChange{Change::SwitchUser, "Refused", "error:modifyvm"},
                      SaveThenChange{Change::SwitchUser, "Unreadable", "error"},
                      SaveThenChange{Change::Search, "Written", ""},
                      SaveThenChange{Change::Search, "Refused", "error:modifyvm"},
                      SaveThenChange{Change::Search, "Unreadable", "error"}),
    [](const ::testing::TestParamInfo<SaveThenChange>& info) {
        return std::string(changeName(info.param.change)) + info.param.name;
    });
