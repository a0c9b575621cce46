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

// systemd's own checker reads the unit as systemd would at boot. It exits 0 on
// some mistakes (a relative mount path) and only warns, so nothing may be printed.
TEST_P(SystemdVerify, RenderedUnitPassesWithNothingPrinted) {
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
    input.configFile = "/etc/vbox/autostart.cfg";
    input.volumes = GetParam().volumes;
    input.machineCount = 3;
    const QString unit = dir.path() + "/bramblet-vboxautostart.service";
    ASSERT_TRUE(writeFile(unit, SystemdUnit::render(input)));
    // The doctor reads the volume list back from the unit as systemd reads it.
    EXPECT_EQ(SystemdUnit::requiredMounts(SystemdUnit::render(input)), input.volumes);

    QProcess verify;
    verify.start(analyze, {"verify", unit});
    ASSERT_TRUE(verify.waitForFinished(60000));
    const QString printed = verify.readAllStandardOutput() + verify.readAllStandardError();
    EXPECT_EQ(verify.exitCode(), 0) << printed.toStdString();
    EXPECT_EQ(printed, "") << readFile(unit).toStdString();
    EXPECT_EQ(readFile(unit).count("RequiresMountsFor="), GetParam().volumes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, SystemdVerify,
    ::testing::Values(VerifyCase{"NoVolume", {}}, VerifyCase{"OneVolume", {"/srv/vms"}},
                      VerifyCase{"BlankInPath", {"/media/vm store"}},
                      VerifyCase{"QuotePercentAndRoot", {"/", "/mnt/it's 100%"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SystemdUnit, WordsAreQuotedOnlyWhenNeededAndUnrepresentableMountsLeftOut) {
    EXPECT_EQ(SystemdUnit::execWord("/usr/lib/x"), "/usr/lib/x");
    EXPECT_EQ(SystemdUnit::execWord("/a b/$HOME 5%"), R"("/a b/$$HOME 5%%")");
    EXPECT_EQ(SystemdUnit::execWord(R"(/q"\)"), R"("/q\"\\")");
    EXPECT_EQ(SystemdUnit::mountPath("/media/vm store"), R"("/media/vm store")");
    EXPECT_EQ(SystemdUnit::mountPath("relative"), "");
    EXPECT_EQ(SystemdUnit::mountPath("/line\nbreak"), "");
    EXPECT_EQ(SystemdUnit::stopTimeoutSeconds(0), 420);
    EXPECT_EQ(SystemdUnit::stopTimeoutSeconds(4), 1320);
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
