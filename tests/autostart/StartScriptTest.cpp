// SPDX-License-Identifier: GPL-3.0-or-later

#include "AutostartTestSupport.h"

#include "support/Shell.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The start script as installed: in a support folder beside a runasuser
// stand-in and the volume list, with a stand-in VBoxAutostart. The stand-in
// runasuser records the user and command line and runs it as the current user;
// VBoxAutostart records who ran it with which arguments, and refuses bob.
class StartScript : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(support);
        ASSERT_TRUE(QFile::copy(AUTOSTART_RESOURCES_DIR "/VBoxAutostartDarwin.sh", script()));
        ASSERT_TRUE(writeExecutable(support + "/runasuser",
                                    "#!/bin/sh\n"
                                    "printf '%s|%s\\n' \"$1\" \"$2\" >> " +
                                        shellQuoted(dir.path() + "/runasuser.calls") +
                                        "\n"
                                        "BRAMBLET_TEST_USER=$1 exec /bin/sh -c \"$2\"\n"));
        ASSERT_TRUE(
            writeExecutable(vboxHome + "/VBoxAutostart",
                            "#!/bin/sh\n"
                            "{ printf '%s:' \"$BRAMBLET_TEST_USER\"; printf ' [%s]' \"$@\"; "
                            "echo; } >> " +
                                shellQuoted(dir.path() + "/autostart.calls") +
                                "\n"
                                "if [ \"$BRAMBLET_TEST_USER\" = bob ]; then\n"
                                "  echo 'bob may not start machines'; exit 3\n"
                                "fi\n"
                                "echo \"started the machines of $BRAMBLET_TEST_USER\"\n"));
        ASSERT_TRUE(writeExecutable(dir.path() + "/users",
                                    "#!/bin/sh\necho alice\necho bob\necho carol\n"));
        ASSERT_TRUE(writeExecutable(dir.path() + "/mounted", "#!/bin/sh\n[ -d \"$1\" ]\n"));
        ASSERT_TRUE(writeFile(config, "default_policy = allow\n"));
    }

    QString script() const { return support + "/VBoxAutostartDarwin.sh"; }

    // waitSeconds becomes BRAMBLET_VOLUME_WAIT, the longest the script waits per missing volume.
    // Without simulatedMounts the variable is removed rather than just left unset, so a value
    // inherited from the system environment cannot slip in; the script then uses its real mount
    // check.
    QProcessEnvironment environment(int waitSeconds, bool simulatedMounts) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VBOX_APP_HOME", vboxHome);
        env.insert("BRAMBLET_VOLUME_WAIT", QString::number(waitSeconds));
        env.insert("BRAMBLET_START_LOG", logFile);
        env.insert("BRAMBLET_USERS_SCRIPT", dir.path() + "/users");
        if (simulatedMounts)
            env.insert("BRAMBLET_MOUNT_CHECK", dir.path() + "/mounted");
        else
            env.remove("BRAMBLET_MOUNT_CHECK");
        return env;
    }

    // Only stderr is forwarded to the test's own stderr; the script's stdout stays captured and
    // unread. The config path is passed as the single argument.
    void start(QProcess& process, const QProcessEnvironment& env) const {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(script(), {config});
    }

    // SkipEmptyParts drops the empty piece after the final newline, so lines holds only logged
    // lines.
    QStringList logLines() const { return readFile(logFile).split('\n', Qt::SkipEmptyParts); }

    // The folder name holds a space and an apostrophe, and every path below inherits them. Any
    // unquoted use of a path in the script would therefore split it or break the shell's quoting.
    QTemporaryDir dir{QDir::tempPath() + "/bramblet start's XXXXXX"};
    QString support = dir.path() + "/Application Support/Bramblet";
    QString vboxHome = dir.path() + "/VirtualBox App/MacOS";
    QString config = dir.path() + "/etc vbox/autostart's.cfg";
    QString logFile = dir.path() + "/start.log";
};

} // namespace

// Two volumes are listed: one appears 1.5 s into the run, the other never does. With a 4-second
// wait the script must log the first as mounted, give up on the second, and then start each user's
// machines.
TEST_F(StartScript, WaitsForLateVolumesGivesUpOnMissingOnesAndStartsEveryUser) {
    const QString late = dir.path() + "/late volume";
    const QString never = dir.path() + "/never mounted";
    ASSERT_TRUE(writeFile(support + "/vmvolumes", late + "\n" + never + "\n"));

    QElapsedTimer clock;
    clock.start();
    QProcess process;
    start(process, environment(4, true));
    ASSERT_TRUE(process.waitForStarted());
    // After 1.5 s VBoxAutostart must not have been called yet, because the script is still waiting
    // for the late volume.
    QThread::msleep(1500);
    EXPECT_TRUE(readFile(dir.path() + "/autostart.calls").isEmpty()); // still waiting
    ASSERT_TRUE(QDir().mkpath(late));
    ASSERT_TRUE(process.waitForFinished(120000)); // gave up on the one that never came
    // 3000 ms is a second below the 4-second wait for the volume that never mounts, so a script
    // that skipped the wait fails here.
    EXPECT_GE(clock.elapsed(), 3000);             // after waiting for it
    EXPECT_NE(process.exitCode(), 0);             // bob's start failed

    // The run's own lines end in its token, which its first line gives.
    const QStringList lines = logLines();
    ASSERT_GE(lines.size(), 3);
    // The token is everything after " [run " on the third line, the first that carries it. It
    // keeps its closing bracket, which is why own() appends it whole.
    const QString token = lines[2].section(" [run ", 1);
    EXPECT_EQ(token.size(), 17) << lines[2].toStdString(); // 16 hex digits and "]"
    const auto own = [&token](const QString& line) { return line + " [run " + token; };
    // Only the script's own status lines carry the token. Volume lines, the closing line and each
    // user's VBoxAutostart output do not; that output is prefixed "user: " and follows the user's
    // status line. Users appear in the order the users script prints them.
    const QStringList expectedLog{
        "Volume " + late + " is mounted",
        "Volume " + never +
            " is still not mounted after waiting up to 4 seconds; going on without it",
        own("Starting the machines set to start at boot, every user's in turn"),
        own("Started the machines of alice"),
        "alice: started the machines of alice",
        own("Starting the machines of bob failed (status 3)"),
        "bob: bob may not start machines",
        own("Started the machines of carol"),
        "carol: started the machines of carol",
        "Every user's start has ended",
    };
    EXPECT_EQ(lines, expectedLog);

    const QString arguments = " [--start] [--verbose] [--config] [" + config + "]";
    EXPECT_EQ(readFile(dir.path() + "/autostart.calls"),
              "alice:" + arguments + "\nbob:" + arguments + "\ncarol:" + arguments + "\n");
    // runasuser receives the whole command as one string, so both paths in it must be shell-quoted
    // exactly as shellQuoted quotes them.
    const QString commandLine = shellQuoted(vboxHome + "/VBoxAutostart") +
                                " --start --verbose --config " + shellQuoted(config);
    EXPECT_EQ(readFile(dir.path() + "/runasuser.calls"),
              "alice|" + commandLine + "\nbob|" + commandLine + "\ncarol|" + commandLine + "\n");
}

// No BRAMBLET_MOUNT_CHECK is set, so the script's own check runs. / and /proc are taken as mount
// points, while an ordinary folder never counts however long the script waits. The empty line in
// the list produces no log line, as lines[2] already names the folder.
TEST_F(StartScript, TheRealMountCheckTellsMountPointsFromFolders) {
    const QString folder = dir.path() + "/plain folder";
    QDir().mkpath(folder);
    ASSERT_TRUE(writeFile(support + "/vmvolumes", "/\n/proc\n\n" + folder + "\n"));
    QProcess process;
    start(process, environment(1, false));
    ASSERT_TRUE(process.waitForFinished(30000));
    const QStringList lines = logLines();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "Volume / is mounted");
    EXPECT_EQ(lines[1], "Volume /proc is mounted");
    EXPECT_EQ(lines[2],
              "Volume " + folder +
                  " is still not mounted after waiting up to 1 seconds; going on without it");
}

// Each case hides one input by renaming it to ".away". The script must then exit with 1, log why,
// and never call VBoxAutostart. Afterwards the input is put back so the next case lacks only its
// own.
TEST_F(StartScript, StartsNothingWithoutItsInputs) {
    struct Case {
        const char* what;
        QString remove;
        const char* logged;
    } cases[] = {
        {"configuration", config, "Cannot read the autostart configuration"},
        {"VBoxAutostart", vboxHome + "/VBoxAutostart", "VBoxAutostart is not at"},
        {"runasuser", support + "/runasuser", "runasuser is not at"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(QFile::rename(c.remove, c.remove + ".away")) << c.what;
        QProcess process;
        start(process, environment(1, true));
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 1) << c.what;
        EXPECT_TRUE(readFile(logFile).contains(c.logged)) << c.what;
        EXPECT_TRUE(readFile(dir.path() + "/autostart.calls").isEmpty()) << c.what;
        // Removing the log means the next case's contains() check sees only its own run's lines.
        QFile::remove(logFile);
        ASSERT_TRUE(QFile::rename(c.remove + ".away", c.remove)) << c.what;
    }
}
