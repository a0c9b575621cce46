// SPDX-License-Identifier: GPL-3.0-or-later
// The helper's install and uninstall on the packaged layout: the unit and its
// programs are the package's (this build's copies stand in for them in the
// sandbox), install writes the host's drop-in and the configuration and
// enables the unit, all or nothing; an installation from before is taken
// over, a unit of the administrator's in its place is refused; uninstall
// disables without stopping and keeps the drop-in in /run while the unit runs.

#include "AdminFixture.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kUnit = "/usr/lib/systemd/system/bramblet-vboxautostart.service";
const QString kDropIn = "/etc/systemd/system/bramblet-vboxautostart.service.d/bramblet.conf";
const QString kRuntimeDropIn = "/run/systemd/system/bramblet-vboxautostart.service.d/bramblet.conf";
const QString kOldUnit = "/etc/systemd/system/bramblet-vboxautostart.service";
const QString kOldLib = "/usr/local/lib/bramblet";

} // namespace

// A step failing after files were written puts every file back and leaves
// the unit as enabled as it was; the same install without the failure puts
// all of it in place.
TEST_F(AdminTest, InstallFailingAtEnableTakesEverythingBack) {
    ASSERT_TRUE(writeFile(path(kDropIn), "# before\n"));
    ASSERT_TRUE(writeFile(path(kRuntimeDropIn), "# kept for a stop\n"));
    ASSERT_TRUE(writeFile(path("/etc/vbox/autostart.cfg"), "by hand\n"));
    ASSERT_TRUE(writeFile(path("/systemctl.fails"), "enable"));
    const QStringList before = listing();

    const HelperRun run = helper({"install", "1", "--volume", "/srv/vms"}, renderedConfig());
    EXPECT_EQ(run.code, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("systemctl enable")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("the unit is not enabled and the host is as it was"));
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(readFile(path(kDropIn)), "# before\n");
    EXPECT_EQ(readFile(path(kRuntimeDropIn)), "# kept for a stop\n");
    EXPECT_EQ(readFile(path("/etc/vbox/autostart.cfg")), "by hand\n");
    EXPECT_FALSE(QFileInfo::exists(path("/enabled")));

    ASSERT_TRUE(QFile::remove(path("/systemctl.fails")));
    const HelperRun done =
        helper({"install", "1", "--start", "--volume", "/srv/vms"}, renderedConfig());
    ASSERT_EQ(done.code, 0) << done.err.toStdString();
    const QString dropIn = readFile(path(kDropIn));
    EXPECT_TRUE(dropIn.contains("After=srv-vms.mount")) << dropIn.toStdString();
    EXPECT_TRUE(dropIn.contains("ExecStart=\n")) << dropIn.toStdString();
    EXPECT_TRUE(dropIn.contains(path("/usr/libexec/bramblet/VBoxAutostartLinux.sh")))
        << dropIn.toStdString();
    EXPECT_TRUE(QFileInfo(path(kUnit)).isFile());
    EXPECT_TRUE(QFileInfo(path("/usr/libexec/bramblet/runasuser")).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(path(kRuntimeDropIn)));
    EXPECT_TRUE(QFileInfo::exists(path("/enabled")));
    EXPECT_EQ(readFile(path("/etc/vbox/autostart.cfg")).toUtf8(), renderedConfig());
    EXPECT_TRUE(systemctlCalls().contains("start bramblet-vboxautostart.service"));
}

// An installation from before (a whole unit Bramblet wrote, its copies in
// /usr/local/lib/bramblet) is taken over, and put back when the install fails;
// a unit there Bramblet did not write is named and nothing is changed.
TEST_F(AdminTest, InstallTakesOverAnOldInstallationAndRefusesAForeignUnit) {
    const QString oldUnit = "# Written by Bramblet\n[Service]\nExecStart=/usr/local/lib/x\n";
    ASSERT_TRUE(writeFile(path(kOldUnit), oldUnit));
    ASSERT_TRUE(writeExecutable(path(kOldLib + "/runasuser"), "#!/bin/sh\n"));
    ASSERT_TRUE(writeFile(path("/enabled"), ""));
    ASSERT_TRUE(writeFile(path("/systemctl.fails"), "daemon-reload"));
    const QStringList before = listing();
    const HelperRun failed = helper({"install", "1"}, renderedConfig());
    EXPECT_EQ(failed.code, 1) << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains("the host is as it was")) << failed.err.toStdString();
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(readFile(path(kOldUnit)), oldUnit);
    EXPECT_TRUE(QFileInfo::exists(path("/enabled")));

    ASSERT_TRUE(QFile::remove(path("/systemctl.fails")));
    QFile::remove(path("/systemctl.calls"));
    const HelperRun run = helper({"install", "1"}, renderedConfig());
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("Took over")) << run.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path(kOldUnit)));
    EXPECT_FALSE(QFileInfo::exists(path(kOldLib)));
    EXPECT_TRUE(QFileInfo(path(kDropIn)).isFile());
    const QStringList calls = systemctlCalls();
    EXPECT_LT(calls.indexOf("disable bramblet-vboxautostart.service"),
              calls.indexOf("enable bramblet-vboxautostart.service"))
        << calls.join(" | ").toStdString();
    EXPECT_TRUE(QFileInfo::exists(path("/enabled")));

    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a foreign unit");
        QFile::remove(path(kOldUnit));
        ASSERT_TRUE(link ? QFile::link(path("/elsewhere"), path(kOldUnit))
                         : writeFile(path(kOldUnit), "[Unit]\nDescription=mine\n"));
        QFile::remove(path("/systemctl.calls"));
        const QStringList installed = listing();
        const HelperRun foreign = helper({"install", "2", "--start"}, renderedConfig());
        EXPECT_EQ(foreign.code, 1) << foreign.err.toStdString();
        EXPECT_TRUE(foreign.err.contains(path(kOldUnit) + ": is not Bramblet's"))
            << foreign.err.toStdString();
        EXPECT_EQ(listing(), installed);
        for (const QString& call : systemctlCalls())
            EXPECT_FALSE(call.startsWith("enable") || call.startsWith("start") ||
                         call.startsWith("disable"))
                << call.toStdString();
    }
}

// Uninstall disables and never stops; while the unit runs its drop-in (the
// stop time) moves to /run, so the stop at shutdown keeps it.
TEST_F(AdminTest, UninstallDisablesNeverStopsAndKeepsTheDropInWhileActive) {
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        const HelperRun install = helper({"install", "1"}, renderedConfig());
        ASSERT_EQ(install.code, 0) << install.err.toStdString();
        const QString dropIn = readFile(path(kDropIn));
        if (active)
            ASSERT_TRUE(writeFile(path("/active"), ""));
        else
            QFile::remove(path("/active"));
        QFile::remove(path(kRuntimeDropIn));
        QFile::remove(path("/systemctl.calls"));

        const HelperRun run = helper({"uninstall"});
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("/enabled")));
        EXPECT_FALSE(QFileInfo::exists(path(kDropIn)));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(path(kDropIn)).path()));
        EXPECT_FALSE(QFileInfo::exists(path("/etc/vbox/autostart.cfg")));
        EXPECT_EQ(QFileInfo::exists(path(kRuntimeDropIn)), active);
        if (active) {
            EXPECT_EQ(readFile(path(kRuntimeDropIn)), dropIn);
            EXPECT_TRUE(run.out.contains("still runs")) << run.out.toStdString();
        }
        const QStringList calls = systemctlCalls();
        EXPECT_TRUE(calls.contains("disable bramblet-vboxautostart.service"));
        EXPECT_TRUE(calls.contains("daemon-reload"));
        for (const QString& call : calls)
            EXPECT_FALSE(call.startsWith("stop")) << call.toStdString();
    }
}
