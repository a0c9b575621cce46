#include "WindowFixture.h"

// A user switch or a search that would drop a pending edit asks first:
// Save saves it and goes on, Discard drops it and goes on, Cancel keeps the
// edit, the user and the search as they were.
namespace {

enum class Change { SwitchUser, Search };
struct Answer {
    Change change;
    const char* button;
};

std::string caseName(const ::testing::TestParamInfo<Answer>& info) {
    return std::string(info.param.change == Change::SwitchUser ? "SwitchUser" : "Search") +
           info.param.button;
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
        controller->changeStartAtBoot();
        ASSERT_TRUE(pendingEditShown());
    }
    // Makes the change as the administrator would; the pop-up or field shows
    // the new choice before the controller hears of it.
    void make(Change change) {
        if (change == Change::SwitchUser) {
            views.users.choose("zoe");
            controller->userChanged();
        } else {
            views.search.text = "bet";
            controller->changedSearchFilter();
        }
        settle();
    }
    QString alphaAutostart() { return sandbox.vmInfo(me, "alpha").value("autostart-enabled"); }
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
    if (answer.change == Change::SwitchUser) {
        EXPECT_EQ(views.users.selectedItemTitle(), "zoe");
        EXPECT_EQ(views.vms.rows, QStringList{"gamma"});
    } else {
        EXPECT_EQ(views.search.text, "bet");
        EXPECT_EQ(views.vms.rows, QStringList{"beta"});
    }
    EXPECT_TRUE(views.vmControls.hidden);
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
    controller->changedSearchFilter();
    settle();
    EXPECT_TRUE(views.window.alerts.empty());
    EXPECT_EQ(views.vms.rows, QStringList{"alpha"});
    EXPECT_TRUE(pendingEditShown());

    views.search.text = "";
    controller->changedSearchFilter();
    controller->revertVMConfig(); // nothing pending: a switch just switches
    views.users.choose("zoe");
    controller->userChanged();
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
