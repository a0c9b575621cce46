// SPDX-License-Identifier: GPL-3.0-or-later

#include "installers/SystemdUnit.h"
#include "host/HostProfile.h"
#include "support/SystemPaths.h"
#include "testing/sandbox/TestHelpers.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct VerifyCase {
    const char* name;
    QStringList volumes;
};

class SystemdVerify : public ::testing::TestWithParam<VerifyCase> {};

} // namespace

// systemd's own checker reads the packaged unit with the rendered drop-in as
// systemd would at boot. It exits 0 on some mistakes and only warns, so nothing
// may be printed.
TEST_P(SystemdVerify, PackagedUnitWithRenderedDropInPassesWithNothingPrinted) {
    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    if (analyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd; "
                        "scripts/setup.sh installs it)";
    QTemporaryDir dir(QDir::tempPath() + "/unit place XXXXXX");
    ASSERT_TRUE(dir.isValid());
    SystemdUnitInput input;
    input.startScript = dir.path() + "/lib/VBoxAutostartLinux.sh";
    ASSERT_TRUE(writeExecutable(input.startScript, "#!/bin/sh\n"));
    input.vboxAutostart = "/usr/lib/virtualbox/VBoxAutostart";
    input.vboxManage = "/usr/bin/VBoxManage";
    input.configFile = "/etc/vbox/autostart.cfg";
    input.volumes = GetParam().volumes;
    input.stopTypesPerUser = {{"acpishutdown", "savestate"}, {QString()}};
    const QString unit = dir.path() + "/bramblet-vboxautostart.service";
    ASSERT_TRUE(
        QFile::copy(AUTOSTART_RESOURCES_DIR "/systemd/bramblet-vboxautostart.service", unit));
    const QString text = SystemdUnit::render(input);
    ASSERT_TRUE(writeFile(unit + ".d/bramblet.conf", text));
    // The doctor reads the volume list back from the unit as systemd reads it.
    EXPECT_EQ(SystemdUnit::waitedMounts(text), input.volumes);
    // Waited for, never required: a disk that fails to mount stops nothing else.
    EXPECT_FALSE(text.contains("Requires")) << text.toStdString();

    QProcess verify;
    verify.start(analyze, {"verify", unit});
    ASSERT_TRUE(verify.waitForFinished(60000));
    const QString printed = verify.readAllStandardOutput() + verify.readAllStandardError();
    EXPECT_EQ(verify.exitCode(), 0) << printed.toStdString();
    EXPECT_EQ(printed, "") << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, SystemdVerify,
    ::testing::Values(VerifyCase{"NoVolume", {}}, VerifyCase{"OneVolume", {"/srv/vms"}},
                      VerifyCase{"BlankAndDashInPath", {"/media/vm store", "/mnt/usb-disk"}},
                      VerifyCase{"QuotePercentRootAndUnicode",
                                 {"/", "/mnt/it's 100%", "/media/Zoë"}}),
    [](const auto& info) { return std::string(info.param.name); });

// systemd-escape --path --suffix=mount gives these names.
TEST(SystemdUnit, MountUnitsAreNamedAsSystemdEscapesThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"/", "-.mount"},
        {"/srv/vms", "srv-vms.mount"},
        {"/srv//vms/", "srv-vms.mount"},
        {"/media/vm store", "media-vm\\x20store.mount"},
        {"/mnt/usb-disk", "mnt-usb\\x2ddisk.mount"},
        {"/mnt/.hidden", "mnt-.hidden.mount"},
        {"/.hidden", "\\x2ehidden.mount"},
        {"/mnt/it's 100%", "mnt-it\\x27s\\x20100\\x25.mount"},
        {"/media/Zoë", "media-Zo\\xc3\\xab.mount"},
        {"relative", ""},
        {"/mnt/../etc", ""},
    };
    for (const auto& [path, unit] : cases) {
        EXPECT_EQ(SystemdUnit::mountUnit(path), unit) << path;
        if (*unit) {
            EXPECT_EQ(SystemdUnit::waitedMounts(QStringLiteral("After=") + unit),
                      QStringList{QString(path) == "/srv//vms/" ? "/srv/vms" : path})
                << path;
        }
    }
    const QString analyze = QStandardPaths::findExecutable("systemd-escape");
    if (analyze.isEmpty())
        return;
    for (const auto& [path, unit] : cases) {
        if (!*unit)
            continue;
        const ProcessRun escaped = runProcess(analyze, {"--path", "--suffix=mount", path});
        EXPECT_EQ(escaped.out.trimmed(), unit) << path;
    }
}

// A mount point the unit cannot name is told with why, never written as
// another path; control characters are named as systemd names such a mount.
TEST(SystemdUnit, MountPointsTheUnitCannotNameAreToldWithWhy) {
    struct Case {
        QString path;
        const char* unit;    // the mount unit, or "" when it cannot be named
        const char* problem; // a part of why not, or "" when it can
    };
    const Case cases[] = {
        {"/mnt/line\nbreak", "mnt-line\\x0abreak.mount", ""},
        {"/mnt/tab\there\x1b[2J", "mnt-tab\\x09here\\x1b\\x5b2J.mount", ""},
        {"/mnt/" + QString(QChar::ReplacementCharacter) + "disk", "", "not UTF-8"},
        {"/mnt/../etc", "", "\"..\" parts"},
        {"/" + QString(300, 'a'), "", "longer than the 255 characters"},
        {"relative", "", "not an absolute path"},
    };
    SystemdUnitInput input;
    input.startScript = "/usr/libexec/bramblet/VBoxAutostartLinux.sh";
    input.vboxAutostart = "/usr/lib/virtualbox/VBoxAutostart";
    input.configFile = "/etc/vbox/autostart.cfg";
    QStringList named;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(SystemdUnit::mountUnit(c.path), c.unit);
        const QString problem = SystemdUnit::mountUnitProblem(c.path);
        EXPECT_EQ(problem.isEmpty(), !*c.problem) << problem.toStdString();
        EXPECT_TRUE(problem.contains(c.problem)) << problem.toStdString();
        EXPECT_EQ(Host::linuxHost().volumeProblem(c.path), problem);
        input.volumes << c.path;
        if (*c.unit)
            named << c.path;
    }
    // The unit waits for exactly the ones it can name, each as itself.
    EXPECT_EQ(SystemdUnit::waitedMounts(SystemdUnit::render(input)), named);
    const QString escape = QStandardPaths::findExecutable("systemd-escape");
    for (const Case& c : cases) {
        if (escape.isEmpty() || !*c.unit)
            continue;
        const ProcessRun escaped = runProcess(escape, {"--path", "--suffix=mount", c.path});
        EXPECT_EQ(escaped.out.trimmed(), c.unit) << c.path.toStdString();
    }
}

TEST(SystemdUnit, StartsWithoutHoldingTheBootAndFitsTheStopIntoTheShutdown) {
    // The packaged unit: started once the script runs, never after the network.
    const QStringList packaged =
        readFile(AUTOSTART_RESOURCES_DIR "/systemd/bramblet-vboxautostart.service").split('\n');
    for (const char* line :
         {"Type=exec", "RemainAfterExit=yes", "After=vboxdrv.service virtualbox.service",
          "Conflicts=vboxautostart-service.service", "Environment=BRAMBLET_UNIT=%n",
          "RuntimeDirectory=bramblet-vboxautostart", "WantedBy=multi-user.target"})
        EXPECT_TRUE(packaged.contains(line)) << line;
    for (const QString& line : packaged)
        EXPECT_FALSE(!line.startsWith('#') && line.contains("network")) << line.toStdString();

    // The host's drop-in: its VirtualBox, configuration and stop time.
    SystemdUnitInput input;
    input.startScript = "/usr/libexec/bramblet/VBoxAutostartLinux.sh";
    input.vboxAutostart = "/usr/lib/virtualbox/VBoxAutostart";
    input.vboxManage = "/usr/bin/VBoxManage";
    input.configFile = "/etc/vbox/autostart.cfg";
    const QStringList lines = SystemdUnit::render(input).split('\n');
    for (const char* line : {"ExecStart=", "ExecStop=",
                             "ExecStart=/usr/libexec/bramblet/VBoxAutostartLinux.sh start "
                             "/usr/lib/virtualbox/VBoxAutostart /etc/vbox/autostart.cfg "
                             "/usr/bin/VBoxManage",
                             "Environment=BRAMBLET_STOP_WAIT=120 "
                             "BRAMBLET_SAVE_WAIT=60 BRAMBLET_POWEROFF_WAIT=15",
                             "TimeoutStopSec=225"})
        EXPECT_TRUE(lines.contains(line)) << line;

    // Thirteen guests of one user, each shut down in turn, do not fit: the unit
    // says so and keeps to the limit.
    input.stopTypesPerUser = {QStringList(13, "acpishutdown")};
    const QString cut = SystemdUnit::render(input);
    EXPECT_TRUE(cut.contains("\nTimeoutStopSec=1500\n")) << cut.toStdString();
    EXPECT_TRUE(cut.contains("# Cut short: ")) << cut.toStdString();
}

TEST(SystemdUnit, ExecWordsAreQuotedOnlyWhenNeeded) {
    EXPECT_EQ(SystemdUnit::execWord("/usr/lib/x"), "/usr/lib/x");
    EXPECT_EQ(SystemdUnit::execWord("/a b/$HOME 5%"), R"("/a b/$$HOME 5%%")");
    EXPECT_EQ(SystemdUnit::execWord(R"(/q"\)"), R"("/q\"\\")");
}

// The installer's vbox.cfg names the folder; /usr/bin is the fallback.
TEST(LinuxHost, FindsVirtualBoxWhereItsInstallerSays) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    SystemPaths::setSandboxRoot(root.path());
    const HostProfile& host = Host::linuxHost();
    EXPECT_EQ(host.vboxManagePlaces(), QStringList{root.path() + "/usr/bin/VBoxManage"});
    EXPECT_FALSE(host.hasVirtualBox());
    EXPECT_EQ(host.vboxAutostartPath(), "/usr/lib/virtualbox/VBoxAutostart");

    ASSERT_TRUE(writeFile(root.path() + "/etc/vbox/vbox.cfg",
                          "# VirtualBox installation directory\nINSTALL_DIR='/opt/VirtualBox'\n"));
    ASSERT_TRUE(writeExecutable(root.path() + "/opt/VirtualBox/VBoxManage", "#!/bin/sh\n"));
    ASSERT_TRUE(writeExecutable(root.path() + "/opt/VirtualBox/VBoxAutostart", "#!/bin/sh\n"));
    ASSERT_TRUE(writeExecutable(root.path() + "/usr/bin/VBoxManage", "#!/bin/sh\n"));
    EXPECT_EQ(host.vboxManagePath(), root.path() + "/opt/VirtualBox/VBoxManage");
    EXPECT_EQ(host.vboxAutostartPath(), "/opt/VirtualBox/VBoxAutostart");
    SystemPaths::setSandboxRoot(QString());
}
