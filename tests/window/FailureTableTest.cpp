// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowFixture.h"

#include "autostart/AutostartConfig.h"
#include "support/Defaults.h"

#include <QFile>
#include <QFileInfo>

// The window against a VirtualBox that fails, one way per row: what it shows
// (the message where the answer would be, never an empty table or a default
// machine), what it keeps (the last good list, the edit), and that nothing is
// installed or removed on the strength of a failed read.
namespace {

struct WindowFailure {
    const char* name;
    const char* mode;    // the simulator's failure, for alice only
    bool listFails;      // her machines cannot be listed
    bool machineFails;   // her machines cannot be read
    const char* message; // what VirtualBox's message says
};

void PrintTo(const WindowFailure& c, std::ostream* out) {
    *out << c.mode;
}

// Every installed file with its content.
QMap<QString, QString> installedFiles() {
    QMap<QString, QString> files;
    for (const QString& path : AutostartConfig().installedPaths())
        if (QFileInfo::exists(path))
            files.insert(path, readFile(path));
    return files;
}

} // namespace

class WindowFailureTable : public WindowTest, public ::testing::WithParamInterface<WindowFailure> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        sandbox.setUsers({me, "alice"});
        sandbox.createVM(me, "mine");
        sandbox.createVM("alice", "Web");
        sandbox.createVM("alice", "Db");
        sandbox.setAutostart("alice", "Web", true, 10);
        // A hang costs seconds, not a minute; enough that the other users'
        // reads finish in time on a loaded machine.
        if (QByteArray(GetParam().mode) == "hang")
            Defaults::saveData(QStringLiteral("tool_timeout_seconds"), "3");
        load();
    }
    void chooseUser(const QString& user) {
        views.users.selectItemWithTitle(user);
        controller->users().userChanged();
        settle();
    }
    void setFailure(const QString& mode) {
        const QString file = sandbox.userHome("alice") + "/.vboxsim/simfail";
        if (mode.isEmpty())
            QFile::remove(file);
        else
            ASSERT_TRUE(writeFile(file, mode));
    }
    // The message shown is VirtualBox's, about alice.
    void expectMessage(const QString& text) const {
        EXPECT_TRUE(text.contains("'alice'")) << text.toStdString();
        EXPECT_TRUE(text.contains(GetParam().message)) << text.toStdString();
    }
};

TEST_P(WindowFailureTable, TheWindowTellsTheFailureKeepsWhatItHadAndChangesNothing) {
    const WindowFailure& c = GetParam();
    // While alice's VirtualBox works: her list, a machine with an edit, and
    // an installed service.
    chooseUser("alice");
    ASSERT_EQ(views.vms.rows, (QStringList{"Db", "Web"}));
    select("Web");
    controller->installer().installConfig();
    settle();
    ASSERT_TRUE(views.window.lastAlert());
    views.window.lastAlert()->press("Install");
    ASSERT_TRUE(AutostartConfig().isInstalled());
    const QMap<QString, QString> installed = installedFiles();
    stepper().edit(25);
    ASSERT_TRUE(pendingEditShown());

    setFailure(QString::fromUtf8(c.mode));

    // Her list read again: the message in place of the rows, the rows kept.
    chooseUser("alice");
    EXPECT_EQ(views.listError.hidden, !c.listFails);
    if (c.listFails)
        expectMessage(views.listError.text);
    EXPECT_EQ(views.vms.rows, (QStringList{"Db", "Web"}));
    EXPECT_EQ(views.selectedVM.text, "Web");

    // The selected machine's refresh: said, the edit kept.
    refresh();
    EXPECT_EQ(views.vmError.hidden, !c.machineFails);
    if (c.machineFails)
        expectMessage(views.vmError.text);
    EXPECT_FALSE(views.vmControls.hidden);
    EXPECT_EQ(stepper().value(), 25);
    EXPECT_TRUE(pendingEditShown());

    // Another machine chosen: its message in place of its details, no
    // default machine.
    controller->editor().revertVMConfig();
    views.vms.click("Db");
    settle();
    EXPECT_EQ(views.vms.selectedRow(), 0);
    EXPECT_EQ(views.vmControls.hidden, c.machineFails);
    EXPECT_EQ(views.vmError.hidden, !c.machineFails);
    if (c.machineFails)
        expectMessage(views.vmError.text);
    else
        EXPECT_EQ(views.selectedVM.text, "Db");

    // Another user and back: no rows to keep, and still no empty table that
    // would read as "no machines".
    chooseUser(me);
    EXPECT_TRUE(views.listError.hidden);
    chooseUser("alice");
    EXPECT_EQ(views.listError.hidden, !c.listFails);
    EXPECT_EQ(views.vms.rows.isEmpty(), c.listFails);

    // Install: nothing is installed or removed on a failed gathering.
    controller->installer().installConfig();
    settle();
    ASSERT_TRUE(views.window.lastAlert());
    if (c.listFails || c.machineFails) {
        FakeAlert& refused = *views.window.lastAlert();
        EXPECT_EQ(refused.message,
                  "Nothing was changed, because VirtualBox could not be read for every user:");
        EXPECT_EQ(refused.linesUnder(QString()), QStringList{"alice"});
        const QStringList said = refused.linesUnder("What VirtualBox said:");
        ASSERT_FALSE(said.isEmpty());
        expectMessage(said.join('\n'));
        // Going on without her is a named choice, never Return's.
        EXPECT_EQ(refused.defaultButton(), "Cancel");
        refused.press("Cancel");
    } else {
        // The default policy (deny) refuses alice: the sheet says nothing will start.
        EXPECT_EQ(views.window.lastAlert()->message,
                  "No machine will start at boot: the policy refuses every user with machines "
                  "set to start (alice)");
        views.window.lastAlert()->press("Cancel");
    }
    EXPECT_EQ(installedFiles(), installed);

    // Mended: the next second shows her machines again.
    setFailure(QString());
    refresh();
    EXPECT_TRUE(views.listError.hidden);
    EXPECT_EQ(views.vms.rows, (QStringList{"Db", "Web"}));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, WindowFailureTable,
    ::testing::Values(
        WindowFailure{"error", "error", true, true, "Failed to create the VirtualBox object!"},
        WindowFailure{"empty", "empty:showvminfo", false, true, "it reported nothing"},
        WindowFailure{"hang", "hang", true, true, "timed out after 3 s"},
        WindowFailure{"ten_megabytes", "flood", false, false, ""},
        WindowFailure{"crash", "crash", true, true, "ended by signal 11"}),
    [](const ::testing::TestParamInfo<WindowFailure>& info) {
        return std::string(info.param.name);
    });

// A users script that fails: the window says so where the machines would be,
// offers no user and leaves nothing editable that acts on one.
namespace {

struct UsersFailure {
    const char* name;
    const char* script; // the users script's text; empty: no script
    const char* message;
};

void PrintTo(const UsersFailure& c, std::ostream* out) {
    *out << c.name;
}

} // namespace

class WindowUsersFailureTable : public WindowTest,
                                public ::testing::WithParamInterface<UsersFailure> {};

TEST_P(WindowUsersFailureTable, TheFailureShowsInPlaceOfTheListAndNoUserControlActs) {
    const UsersFailure& c = GetParam();
    sandbox.createVM(me, "mine");
    const QString script = sandbox.bundle() + "/share/bramblet/vboxusers.sh";
    if (QByteArray(c.script).isEmpty())
        ASSERT_TRUE(QFile::remove(script));
    else
        ASSERT_TRUE(writeExecutable(script, QString::fromUtf8(c.script)));

    load();

    EXPECT_FALSE(views.listError.hidden);
    EXPECT_TRUE(views.listError.text.startsWith("The users could not be listed: "))
        << views.listError.text.toStdString();
    EXPECT_TRUE(views.listError.text.contains(c.message)) << views.listError.text.toStdString();
    // No user, not even one printed before the failure: the list may be incomplete.
    EXPECT_TRUE(views.users.items.isEmpty());
    EXPECT_FALSE(views.users.enabled);
    EXPECT_TRUE(views.vms.rows.isEmpty());
    EXPECT_FALSE(views.userAllowed.enabled);
    EXPECT_FALSE(views.userStartupDelaySet.enabled);
    ASSERT_NE(controller->users().userStartupDelay(), nullptr);
    EXPECT_FALSE(static_cast<FakeStepper&>(*controller->users().userStartupDelay()).enabled);
    // The refresh reads no list of a user nobody chose, and the message stays.
    refresh();
    EXPECT_FALSE(views.listError.hidden);
    EXPECT_TRUE(views.vms.rows.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, WindowUsersFailureTable,
    ::testing::Values(UsersFailure{"fails", "#!/bin/sh\necho 'no passwd database' >&2\nexit 2\n",
                                   "the users script failed"},
                      UsersFailure{"fails_after_a_name", "#!/bin/sh\necho alice\nexit 2\n",
                                   "the users script failed"},
                      UsersFailure{"missing", "", "vboxusers.sh is missing"}),
    [](const ::testing::TestParamInfo<UsersFailure>& info) {
        return std::string(info.param.name);
    });

// A host without users is no failure, but leaves no user to act on either.
TEST_F(WindowTest, WithoutUsersNoUserControlActs) {
    sandbox.setUsers({});
    load();
    EXPECT_TRUE(views.listError.hidden);
    EXPECT_TRUE(views.users.items.isEmpty());
    EXPECT_FALSE(views.userAllowed.enabled);
    EXPECT_FALSE(views.userStartupDelaySet.enabled);
    ASSERT_NE(controller->users().userStartupDelay(), nullptr);
    EXPECT_FALSE(static_cast<FakeStepper&>(*controller->users().userStartupDelay()).enabled);
}
