// SPDX-License-Identifier: GPL-3.0-or-later

// A VirtualBox that fails: every command says so, exits 1, and changes nothing.

#include "CliFixture.h"

#include "autostart/AutostartConfig.h"
#include "support/Defaults.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>

namespace {

// Every installed file with its content, every installed folder's entries.
QMap<QString, QString> installedFiles() {
    // Maps each path to its content. Installed paths that do not exist are skipped, so a partial
    // install can still be compared.
    QMap<QString, QString> files;
    for (const QString& path : AutostartConfig().installedPaths()) {
        if (!QFileInfo::exists(path))
            continue;
        files.insert(path, readFile(path));
    }
    // The folder holding the third installed path is walked in full, hidden entries included. A
    // file added or removed there beside the listed ones therefore also changes the map.
    const QString support = QFileInfo(AutostartConfig().installedPaths()[2]).path();
    QDirIterator entries(support, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        files.insert(entries.next(), readFile(entries.filePath()));
    return files;
}

// `name` becomes the instance's test name through the generator lambda below. `message` is only
// checked when `readsFail` is set, so it may be empty otherwise.
struct FailureCase {
    const char* name;
    const char* mode;    // the simulator's failure, for alice only
    bool readsFail;      // reading alice's machines fails
    const char* message; // what the error says about it
};

// GoogleTest prints a parameter with this in failure output; only the mode is shown.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.mode;
}

// Two users each have one autostart machine. alice's Web has delay 10 and bob's Db has the default
// delay.
class CliFailingVirtualBox : public CliTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    void SetUp() override {
        CliTest::SetUp();
        machine("alice", "Web", true, 10);
        machine("bob", "Db", true);
        // The first install runs before the simulator is told to fail, so it succeeds and the
        // snapshot taken below shows a complete service for the failing commands to leave alone.
        const CliRun installed = cli({"install", "--yes"});
        ASSERT_EQ(installed.code, 0) << installed.err.toStdString();
        // The hang costs seconds, not a minute.
        if (QByteArray(GetParam().mode) == "hang")
            Defaults::saveData(QStringLiteral("tool_timeout_seconds"), "3");
        // Taken after the timeout is saved, so the failing commands must leave exactly this state.
        before = installedFiles();
        ASSERT_FALSE(before.isEmpty());
        // Only alice's simulator is told to fail; bob's keeps answering, so a command touching
        // both users meets one failure among successes.
        ASSERT_TRUE(writeFile(sandbox.userHome("alice") + "/.vboxsim/simfail",
                              QString::fromUtf8(GetParam().mode)));
    }

    QMap<QString, QString> before;
};

} // namespace

TEST_P(CliFailingVirtualBox, EachCommandTellsTheFailureAndTheServiceStays) {
    const FailureCase& c = GetParam();
    // The ten_megabytes case reads successfully: every command must exit 0 and still list Web
    // despite the large output.
    const int expected = c.readsFail ? 1 : 0;

    const CliRun vms = cli({"vms", "alice"});
    EXPECT_EQ(vms.code, expected) << vms.err.toStdString();
    if (c.readsFail) {
        EXPECT_TRUE(vms.err.contains("'alice'")) << vms.err.toStdString();
        EXPECT_TRUE(vms.err.contains(c.message)) << vms.err.toStdString();
    } else {
        EXPECT_TRUE(vms.out.contains("Web")) << vms.out.toStdString();
    }

    const CliRun json = cli({"vms", "alice", "--json"});
    EXPECT_EQ(json.code, expected);
    if (c.readsFail) {
        // With --json the error arrives on standard error as a JSON object whose "error" string
        // carries the message.
        const QJsonObject error = QJsonDocument::fromJson(json.err.toUtf8()).object();
        EXPECT_TRUE(error["error"].toString().contains(c.message)) << json.err.toStdString();
    }

    const CliRun set = cli({"set", "alice", "Web", "--delay", "20"});
    EXPECT_EQ(set.code, expected) << set.err.toStdString();
    if (c.readsFail) {
        EXPECT_TRUE(set.err.contains(c.message)) << set.err.toStdString();
    }

    // bob's VirtualBox works, alice's does not: nothing is installed or removed.
    const CliRun install = cli({"install", "--yes"});
    EXPECT_EQ(install.code, expected) << install.err.toStdString();
    if (c.readsFail) {
        EXPECT_TRUE(install.err.contains("nothing was changed")) << install.err.toStdString();
        EXPECT_TRUE(install.err.contains(c.message)) << install.err.toStdString();
        // The whole map is compared, so any file changed, added or removed during the failed
        // install fails this.
        EXPECT_EQ(installedFiles(), before);
    } else {
        // When reads succeed, the install completes.
        EXPECT_TRUE(AutostartConfig().isInstalled());
    }
}

// The hang case expects "timed out after 3 s" because SetUp sets the tool timeout to 3 seconds for
// that mode.
INSTANTIATE_TEST_SUITE_P(
    Modes, CliFailingVirtualBox,
    ::testing::Values(FailureCase{"error", "error", true,
                                  "Failed to create the VirtualBox object!"},
                      FailureCase{"empty", "empty:showvminfo", true, "it reported nothing"},
                      FailureCase{"hang", "hang", true, "timed out after 3 s"},
                      FailureCase{"ten_megabytes", "flood", false, ""},
                      FailureCase{"crash", "crash", true, "ended by signal 11"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A failing owner change is reported with its step, command and message; the
// rest of the sequence still runs.
TEST_F(CliTest, InstallWithAFailingChownReportsTheStepsAndRunsTheRest) {
    machine("alice", "Web", true);
    // This chown reports its first argument as an invalid group and exits 1, so every step that
    // changes an owner fails.
    ASSERT_TRUE(writeExecutable(sandbox.root() + "/usr/sbin/chown",
                                "#!/bin/sh\necho \"chown: invalid group: '$1'\" >&2\nexit 1\n"));
    const CliRun run = cli({"install", "--yes"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("step(s) failed")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("step 'Install VBoxAutostart plist and shell script'"))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("step 'Write VBoxAutostart configuration file'"))
        << run.err.toStdString();
    // The expectation shows that the first argument chown receives is "root:admin", and that the
    // failure is reported with its exit status appended.
    EXPECT_TRUE(run.err.contains("chown: invalid group: 'root:admin' (exit status 1)"))
        << run.err.toStdString();
    // With any failed step, the success line must not be printed.
    EXPECT_FALSE(run.out.contains("Installed the boot service."));
    // Every file still went into place.
    for (const QString& path : AutostartConfig().installedPaths())
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}
