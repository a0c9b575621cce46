// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowFixture.h"

#include "support/Defaults.h"
#include "support/SystemPaths.h"
#include "support/Text.h"
#include "support/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

// The install button's confirmation sheet and what its answer does.
class InstallTest : public WindowTest {
protected:
    // Drives the install and uninstall buttons through the controller and checks their
    // confirmation sheets, what each answer writes, and the progress shown while every user's
    // machines are read. Each test sets up users and machines in the sandbox, loads the window,
    // then calls installConfig or uninstallConfig and presses a button on the sheet that results.
    // The install sheet appears only after settle(), because the machines are gathered off the
    // window's thread; askToInstall keeps that order and checks that exactly one new sheet
    // appeared. The other helpers read results back from disk: the volume list file, each
    // machine's volume from its CfgFile, and the launchctl calls the sandbox records, while
    // pretendInstalled writes pieces so isInstalled holds before a test acts.
    FakeAlert& askToInstall() {
        // Counted first so the check holds when earlier sheets are still in alerts, as on a second
        // ask in one test.
        const size_t before = views.window.alerts.size();
        controller->installer().installConfig();
        settle();
        EXPECT_EQ(views.window.alerts.size(), before + 1);
        // The newest alert is the one just made, since FakeWindowHost appends each one.
        FakeAlert& alert = *views.window.lastAlert();
        EXPECT_TRUE(alert.shown);
        return alert;
    }
    QString volumeListPath() const {
        // The same resolved path pretendInstalled writes and installedVolumes reads back.
        return SystemPaths::resolve("/Library/Application Support/Bramblet/vmvolumes");
    }
    QSet<QString> installedVolumes() const {
        QFile file(volumeListPath());
        // A missing file reads as no volumes, so it compares equal to an empty set.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // One volume per line with empty lines skipped; the set drops order and duplicates, so
        // "/\n" gives {"/"}.
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        return QSet<QString>(lines.begin(), lines.end());
    }
    QString volumeOf(const QString& user, const QString& vm) const {
        // vmInfo values keep their quotes, as the "\"on\"" checks show, so they are trimmed off
        // the path; a file with no volume gives an empty string.
        const QString cfg = Text::trimchars(sandbox.vmInfo(user, vm).value("CfgFile"), "\"");
        return volumeForFile(cfg).value_or(QString());
    }
    bool loadedTheDaemon() const {
        // Any call in the sandbox's newline-separated launchctl log that begins with "load "
        // counts.
        for (const QString& call : sandbox.launchctlCalls().split('\n'))
            if (call.startsWith("load "))
                return true;
        return false;
    }
    void expectUninstallSheet(const FakeAlert& alert) {
        EXPECT_EQ(alert.buttons, (QStringList{"Uninstall", "Cancel"}));
        EXPECT_EQ(alert.defaultButton(), "Cancel"); // removing is never the default
        EXPECT_EQ(alert.message, "No VMs to be started at boot");
        EXPECT_EQ(alert.informative, "Startup scripts will be uninstalled.");
        // Nothing will be started, so no machine list is attached.
        EXPECT_TRUE(alert.lists.isEmpty());
    }
    // Leaves pieces of the service in place, as an earlier install would.
    void pretendInstalled() {
        QDir().mkpath(SystemPaths::resolve("/etc/vbox"));
        ASSERT_TRUE(Text::toFile("default_policy = deny\n",
                                 SystemPaths::resolve("/etc/vbox/autostart.cfg")));
        QDir().mkpath(QFileInfo(volumeListPath()).absolutePath());
        ASSERT_TRUE(Text::toFile("/\n", volumeListPath()));
        // Fails the test at once if these two files do not count as installed.
        ASSERT_TRUE(controller->autostartConfig().isInstalled());
    }
};

TEST_F(InstallTest, StoredStartVMsOptionIsShownAndTheCheckboxSavesIt) {
    // Stored before load so that windowDidLoad shows it in the checkbox.
    Defaults::saveBool("start_vms", true);
    load();
    EXPECT_TRUE(views.startVMs.value);
    views.startVMs.value = false;
    // The controller reads the checkbox itself; loading with a default of true means only a stored
    // false passes.
    controller->installer().startVMSChanged();
    EXPECT_FALSE(Defaults::loadBool("start_vms", true));
}

TEST_F(InstallTest, WithoutUsersTheSheetOffersToUninstall) {
    sandbox.setUsers({});
    load();
    pretendInstalled();
    FakeAlert& alert = askToInstall();
    expectUninstallSheet(alert);
    EXPECT_TRUE(views.uninstall.enabled); // refreshed at once, before the answer
    alert.press("Uninstall");
    EXPECT_FALSE(controller->autostartConfig().isInstalled());
    EXPECT_FALSE(views.uninstall.enabled);
}

TEST_F(InstallTest, NoMachineToStartOffersToUninstallEvenWhenNothingIsInstalled) {
    // A machine not set to start: even with nothing installed the sheet offers only to uninstall.
    sandbox.createVM(me, "idle");
    load();
    FakeAlert& alert = askToInstall();
    expectUninstallSheet(alert);
    alert.press("Uninstall");
    EXPECT_FALSE(controller->autostartConfig().isInstalled());
}

TEST_F(InstallTest, SheetListsEveryUsersMachinesAndInstallsTheirVolumesOnce) {
    sandbox.setUsers({me, "alice"});
    for (const char* vm : {"dup", "x", "y"}) {
        sandbox.createVM(me, vm);
        sandbox.setAutostart(me, vm, true, 0);
    }
    sandbox.createVM(me, "off");
    // Same name as one of the login user's machines, so the sheet has to keep the two users'
    // machines apart.
    sandbox.createVM("alice", "dup");
    sandbox.setAutostart("alice", "dup", true, 0);
    views.startVMs.value = true; // shown, not saved: the sheet reads the checkbox
    load();
    // load shows the stored option in the checkbox, so it is set again afterwards.
    views.startVMs.value = true;
    // The login user is allowed; alice follows the default policy, deny.
    controller->autostartConfig().m_users.insert(me, user_attrib{true});

    FakeAlert& alert = askToInstall();
    EXPECT_EQ(alert.buttons, (QStringList{"Install", "Cancel"}));
    EXPECT_EQ(alert.message, "VMs to be started at boot");
    EXPECT_EQ(alert.informative, "");
    // Listed: only what the boot service will start; alice's machine is named with why not.
    ASSERT_EQ(alert.lists.size(), 2);
    EXPECT_EQ(alert.lists[0].heading, "");
    // Each line is "user — machine".
    EXPECT_EQ(alert.lists[0].lines, (QStringList{me + " — dup", me + " — x", me + " — y"}));
    EXPECT_EQ(alert.lists[1].heading, "These VMs are set to start, but will not start at boot:");
    EXPECT_EQ(alert.lists[1].lines,
              QStringList{"alice — dup: user alice has no entry and the default policy is deny"});
    EXPECT_TRUE(alert.laidOut);
    EXPECT_FALSE(controller->autostartConfig().isInstalled()); // not before the answer

    alert.press("Install");
    EXPECT_TRUE(controller->autostartConfig().isInstalled());
    // alice's machine and the login user's may share a volume; the set lists each volume once.
    const QSet<QString> volumes{volumeOf(me, "dup"), volumeOf(me, "x"), volumeOf(me, "y"),
                                volumeOf("alice", "dup")};
    EXPECT_FALSE(volumes.contains(QString()));
    EXPECT_EQ(installedVolumes(), volumes);
    // startVMs was checked, so the daemon was loaded; the next test checks the opposite.
    EXPECT_TRUE(loadedTheDaemon());
}

TEST_F(InstallTest, InstallWithoutStartingVMsDoesNotLoadTheDaemon) {
    sandbox.createVM(me, "vm");
    sandbox.setAutostart(me, "vm", true, 0);
    load();
    // startVMs is left unchecked here.
    askToInstall().press("Install");
    EXPECT_TRUE(controller->autostartConfig().isInstalled());
    EXPECT_FALSE(loadedTheDaemon());
}

TEST_F(InstallTest, APieceThatDoesNotCheckOutIsShownAsAFailure) {
    sandbox.createVM(me, "vm");
    sandbox.setAutostart(me, "vm", true, 0);
    const QString config = SystemPaths::resolve("/etc/vbox/autostart.cfg");
    // mkpath makes a folder where the config file belongs, so writing that file has to fail.
    ASSERT_TRUE(QDir().mkpath(config));
    load();
    const size_t before = views.window.alerts.size();
    askToInstall().press("Install");
    // The confirmation sheet plus the failure report.
    ASSERT_EQ(views.window.alerts.size(), before + 2);
    const FakeAlert& failed = *views.window.lastAlert();
    EXPECT_EQ(failed.message, "Some steps failed; the boot service may be incomplete.");
    ASSERT_TRUE(failed.informative);
    EXPECT_TRUE(
        failed.informative->contains("Path: " + config + "\nError: is a folder, not a file"))
        << failed.informative->toStdString();
    // The failed step leaves the folder as it found it, neither removed nor filled.
    EXPECT_TRUE(QFileInfo(config).isDir());
    EXPECT_TRUE(QDir(config).isEmpty());
}

TEST_F(InstallTest, CancelInstallsRemovesAndSavesNothing) {
    sandbox.createVM(me, "vm");
    sandbox.setAutostart(me, "vm", true, 0);
    load();
    views.startVMs.value = true;
    askToInstall().press("Cancel");
    EXPECT_FALSE(controller->autostartConfig().isInstalled());
    // Cancelled: no ownership changes and no launchctl calls were made.
    EXPECT_TRUE(sandbox.chownCalls().isEmpty());
    EXPECT_TRUE(sandbox.launchctlCalls().isEmpty());
    // Read with a default of false, so the checked box was not saved either.
    EXPECT_FALSE(Defaults::loadBool("start_vms", false));

    pretendInstalled();
    sandbox.setUsers({}); // the uninstall sheet, cancelled: stays installed
    // A second window with its own views is loaded from scratch, so it reads the empty user list
    // set just before.
    FakeWindow other;
    BrambletWindow empty;
    empty.setOutlets(other.outlets());
    empty.windowDidLoad();
    ::settle(empty);
    empty.installer().installConfig();
    ::settle(empty);
    // Cancelling the uninstall sheet keeps the pieces that pretendInstalled wrote.
    other.window.lastAlert()->press("Cancel");
    EXPECT_TRUE(empty.autostartConfig().isInstalled());
}

TEST_F(InstallTest, UninstallButtonAsksFirst) {
    load();
    pretendInstalled();
    // The pieces were written after load, so a refresh is needed before the button reflects them.
    refresh();
    EXPECT_TRUE(views.uninstall.enabled);
    // The uninstall sheet needs no settle, unlike the install sheet.
    controller->installer().uninstallConfig();
    ASSERT_EQ(views.window.alerts.size(), 1u);
    EXPECT_EQ(views.window.lastAlert()->buttons, (QStringList{"Uninstall", "Cancel"}));
    views.window.lastAlert()->press("Cancel");
    EXPECT_TRUE(controller->autostartConfig().isInstalled());

    controller->installer().uninstallConfig();
    views.window.lastAlert()->press("Uninstall");
    EXPECT_FALSE(controller->autostartConfig().isInstalled());
    EXPECT_FALSE(views.uninstall.enabled);
}

// VirtualBox's service cannot read some user names; the policy file leaves
// them out and the default applies to them, which the sheet says.
TEST_F(InstallTest, SheetNamesUsersTheServiceCannotRead) {
    sandbox.createVM(me, "vm");
    sandbox.setAutostart(me, "vm", true, 0);
    {
        AutostartConfig stored;
        stored.m_users["jean-luc"] = user_attrib{true};
        stored.m_users["alice"] = user_attrib{false};
        stored.m_users[me] = user_attrib{true};
        // Saved before load so the controller reads these entries as stored.
        stored.save();
    }
    load();
    FakeAlert& alert = askToInstall();
    ASSERT_EQ(alert.lists.size(), 2);
    EXPECT_EQ(alert.lists[0].lines, QStringList{me + " — vm"});
    EXPECT_TRUE(alert.lists[1].heading.contains("default policy"));
    // jean-luc is named even though its stored entry allows it.
    EXPECT_EQ(alert.lists[1].lines, QStringList{"jean-luc"});
}

// The gathering lists every user; the selected user's machines must stay the
// ones Save and the refresh address afterwards.
TEST_F(InstallTest, SaveAfterGatheringWritesTheSelectedUsersMachine) {
    sandbox.setUsers({me, "zzz"}); // listed after the login user
    const QString myUUID = sandbox.createVM(me, "same");
    // Both users have a machine named "same"; only the login user's must change.
    sandbox.createVM("zzz", "same");
    load();
    select("same");
    views.startAtBoot.value = true;

    askToInstall().press("Cancel");
    // After the gathering read every user, the name still maps to the login user's machine.
    EXPECT_EQ(controller->tables().vm_uuids.value("same"), myUUID);
    refresh();
    EXPECT_TRUE(pendingEditShown());
    save();
    EXPECT_EQ(sandbox.vmInfo(me, "same").value("autostart-enabled"), "\"on\"");
    // The other user's machine of the same name is untouched.
    EXPECT_EQ(sandbox.vmInfo("zzz", "same").value("autostart-enabled"), "\"off\"");
}

// The install button reads every user's machines off the window's thread.
TEST_F(InstallTest, GatheringShowsProgressAndCancelShowsNoSheet) {
    sandbox.setUsers({me, "alice"});
    sandbox.createVM(me, "alpha");
    sandbox.createVM(me, "beta");
    sandbox.createVM("alice", "hers");
    sandbox.setAutostart(me, "alpha", true, 0);
    sandbox.setAutostart("alice", "hers", true, 0);
    load();

    controller->installer().installConfig();
    // Progress shows as soon as the button is pressed, before any machine is read.
    EXPECT_TRUE(views.progress.shown);
    EXPECT_TRUE(views.window.alerts.empty()) << "the sheet waits for the gathering";
    settle();
    EXPECT_FALSE(views.progress.shown);
    ASSERT_FALSE(views.progress.texts.isEmpty());
    for (const QString& text : views.progress.texts)
        EXPECT_TRUE(text.startsWith("Reading machines of ")) << text.toStdString();
    // The last update reaches its total.
    EXPECT_TRUE(views.progress.text.endsWith("… 3 of 3")) << views.progress.text.toStdString();
    ASSERT_EQ(views.window.alerts.size(), 1u);
    views.window.lastAlert()->press("Cancel");

    controller->installer().installConfig();
    // Cancelled straight away, before settle lets the gathering finish.
    views.progress.cancel();
    settle();
    EXPECT_FALSE(views.progress.shown);
    // Only the sheet from the first round exists.
    EXPECT_EQ(views.window.alerts.size(), 1u) << "cancelled: no sheet";
}

// The users script fails: no list of users is acted on. Nothing the window
// offers removes (or installs) the service, whatever button is pressed.
TEST_F(InstallTest, AFailedUserListNeverRemovesTheService) {
    sandbox.createVM(me, "Web");
    sandbox.setAutostart(me, "Web", true, 0);
    // The users script is replaced by one that fails with exit status 2.
    ASSERT_TRUE(writeExecutable(sandbox.bundle() + "/share/bramblet/vboxusers.sh",
                                "#!/bin/sh\necho 'no passwd database' >&2\nexit 2\n"));
    load();
    pretendInstalled();
    controller->installer().installConfig();
    settle();
    for (const auto& alert : views.window.alerts) {
        EXPECT_FALSE(alert->buttons.contains("Uninstall")) << alert->message.toStdString();
        EXPECT_FALSE(alert->buttons.contains("Install")) << alert->message.toStdString();
        // Each alert is answered with its first button, whatever that is.
        alert->press(alert->buttons.value(0));
    }
    settle();
    EXPECT_TRUE(controller->autostartConfig().isInstalled());
    // The volume list is still the one pretendInstalled wrote.
    EXPECT_EQ(readFile(volumeListPath()), "/\n");
}

// The users are read again when asked, and by the refresh while their list
// fails; Install waits for a list that was read, and says why it waits.
TEST_F(InstallTest, TheUsersAreReadAgainAndInstallWaitsForThem) {
    sandbox.createVM(me, "Web");
    sandbox.setAutostart(me, "Web", true, 0);
    const QString script = sandbox.bundle() + "/share/bramblet/vboxusers.sh";
    // The working script is kept so it can be put back later.
    const QString working = readFile(script);
    ASSERT_TRUE(writeExecutable(script, "#!/bin/sh\necho 'no passwd database' >&2\nexit 2\n"));
    load();
    // Install stays disabled while the users cannot be listed.
    EXPECT_FALSE(views.install.enabled);
    controller->installer().installConfig();
    settle();
    ASSERT_EQ(views.window.alerts.size(), 1u);
    const FakeAlert& refused = *views.window.lastAlert();
    EXPECT_EQ(refused.buttons, QStringList{"OK"});
    EXPECT_EQ(refused.message, "Nothing was changed, because the users could not be listed:");
    EXPECT_TRUE(refused.informative.value_or(QString()).contains("the users script failed"));

    // Mended: the next second lists them, and Install acts on that list.
    ASSERT_TRUE(writeExecutable(script, working));
    refresh();
    refresh();
    EXPECT_TRUE(views.listError.hidden);
    // The list of users reads correctly again after the script is mended.
    EXPECT_EQ(views.users.items, QStringList{me});
    EXPECT_TRUE(views.install.enabled);
    // The login user is allowed so that its machine is listed on the sheet.
    controller->autostartConfig().m_users.insert(me, user_attrib{true});
    FakeAlert& sheet = askToInstall();
    EXPECT_EQ(sheet.linesUnder(QString()), QStringList{me + " — Web"});
    sheet.press("Cancel");

    // Refresh: a user added since shows, and the one shown stays shown.
    sandbox.setUsers({"aaron", me});
    controller->users().refreshUsers();
    settle();
    EXPECT_EQ(views.users.items, (QStringList{"aaron", me}));
    // The login user stays selected although a new user now comes before it at index 0.
    EXPECT_EQ(views.users.selectedItemTitle(), me);
    EXPECT_TRUE(views.install.enabled);
}
