// SPDX-License-Identifier: GPL-3.0-or-later

#include "testing/sandbox/TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The built program, run as the administrator would run it.
namespace {

// This starts from the caller's environment but drops the listed BRAMBLET_ variables, so each test
// sets only what it means to. The offscreen platform lets windows and alerts be created without a
// display.
QProcessEnvironment cleanEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"BRAMBLET_ROOT", "BRAMBLET_BUNDLE", "BRAMBLET_SETTINGS",
                             "BRAMBLET_LOG_DIR", "BRAMBLET_PRIVILEGES", "BRAMBLET_DISMISS_ALERTS"})
        env.remove(QString::fromLatin1(name));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

} // namespace

// A sandbox root without VirtualBox's tool: one alert, no window, status 0.
// The root is given once through the environment and once on the command line.
TEST(AppStart, WithoutVirtualBoxShowsOneAlertAndExitsWithZero) {
    // Both ways of giving the root run in one loop with a fresh temporary root each time, so
    // neither run sees the other's logs or files.
    for (const bool byOption : {false, true}) {
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        QProcess bramblet;
        QProcessEnvironment env = cleanEnvironment();
        // The dismissal variable lets the alert close by itself. The next test shows it only takes
        // effect when a sandbox root is given.
        env.insert("BRAMBLET_DISMISS_ALERTS", "1");
        QStringList arguments;
        if (byOption)
            arguments << "--root" << root.path();
        else
            env.insert("BRAMBLET_ROOT", root.path());
        bramblet.setProcessEnvironment(env);
        bramblet.start(QStringLiteral(BRAMBLET_PROGRAM), arguments);
        // Ending by itself means no window was left open.
        ASSERT_TRUE(bramblet.waitForFinished(30000)) << "still running: a window stayed open";
        EXPECT_EQ(bramblet.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(bramblet.exitCode(), 0);

        const QString errors = QString::fromUtf8(bramblet.readAllStandardError());
        // Exactly one occurrence is expected, so an alert that is printed twice fails as surely as
        // one that is never printed.
        EXPECT_EQ(errors.count("VirtualBox is not installed"), 1) << errors.toStdString();
        EXPECT_EQ(errors.count("Please install VirtualBox and try again."), 1);

        // The start-up line and nothing else.
        const QStringList logs = QDir(root.path() + "/logs").entryList(QDir::Files);
        // BRAMBLET_LOG_DIR was removed from the environment, and the single log file is expected
        // under root/logs.
        EXPECT_EQ(logs, QStringList{"bramblet.log"});
        const QString startLog = readFile(root.path() + "/logs/bramblet.log");
        // One newline in the file means one log line: the start-up line checked below.
        EXPECT_EQ(startLog.count('\n'), 1);
        EXPECT_TRUE(startLog.trimmed().endsWith(" Bramblet initialising"))
            << startLog.toStdString();
    }
}

// Outside a sandbox the test-only dismissal is ignored: the alert waits for
// the administrator.
TEST(AppStart, AlertIsNotDismissedOutsideASandbox) {
    // With a real VBoxManage at the macOS path, the program would find it and show no alert, so
    // the test has nothing to check.
    if (QFile::exists("/Applications/VirtualBox.app/Contents/MacOS/VBoxManage"))
        GTEST_SKIP() << "VirtualBox is installed here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess bramblet;
    QProcessEnvironment env = cleanEnvironment();
    env.insert("BRAMBLET_DISMISS_ALERTS", "1");
    // Logs and settings go into the temporary directory so the run writes nothing into the real
    // user's places. No root is given, so there is no sandbox.
    env.insert("BRAMBLET_LOG_DIR", dir.path() + "/logs");
    env.insert("BRAMBLET_SETTINGS", dir.path() + "/settings.ini");
    bramblet.setProcessEnvironment(env);
    bramblet.start(QStringLiteral(BRAMBLET_PROGRAM), QStringList());
    ASSERT_TRUE(bramblet.waitForStarted());
    // Still running after three seconds means the alert is waiting for a person. The process is
    // killed afterwards because it would never end by itself.
    EXPECT_FALSE(bramblet.waitForFinished(3000)) << "the alert was dismissed without a sandbox";
    EXPECT_TRUE(
        QString::fromUtf8(bramblet.readAllStandardError()).contains("VirtualBox is not installed"));
    bramblet.kill();
    bramblet.waitForFinished();
}

TEST(AppStart, WrongOptionIsRefused) {
    QProcess bramblet;
    bramblet.setProcessEnvironment(cleanEnvironment());
    // "--root" with nothing after it has no value. The run is expected to end with status 2 and
    // name the option.
    bramblet.start(QStringLiteral(BRAMBLET_PROGRAM), {"--root"});
    ASSERT_TRUE(bramblet.waitForFinished(30000));
    EXPECT_EQ(bramblet.exitCode(), 2);
    EXPECT_TRUE(
        QString::fromUtf8(bramblet.readAllStandardError()).contains("--root needs a value"));
}

// Under the Linux profile VirtualBox is /usr/bin/VBoxManage; no macOS path is
// needed, and without it the alert names the places looked at.
TEST(AppStart, LinuxHostFindsVirtualBoxInUsrBin) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QProcessEnvironment env = cleanEnvironment();
    env.insert("BRAMBLET_DISMISS_ALERTS", "1");
    env.insert("BRAMBLET_LOG_DIR", root.path() + "/logs");
    env.insert("BRAMBLET_SETTINGS", root.path() + "/settings.ini");
    // The same arguments are used for both runs below; only the presence of VBoxManage under the
    // root changes between them.
    const QStringList arguments{"--host", "linux", "--root", root.path()};

    QProcess missing;
    missing.setProcessEnvironment(env);
    missing.start(QStringLiteral(BRAMBLET_PROGRAM), arguments);
    ASSERT_TRUE(missing.waitForFinished(30000));
    EXPECT_EQ(missing.exitCode(), 0);
    const QString errors = QString::fromUtf8(missing.readAllStandardError());
    // The alert lists the path under the given root where VBoxManage was looked for.
    EXPECT_TRUE(errors.contains("Looked for VBoxManage at: " + root.path() + "/usr/bin/VBoxManage"))
        << errors.toStdString();

    // A script that only holds a shebang line is put at the Linux path. With it, the second run
    // gets past the check for VirtualBox.
    ASSERT_TRUE(writeExecutable(root.path() + "/usr/bin/VBoxManage", "#!/bin/sh\n"));
    QProcess running;
    running.setProcessEnvironment(env);
    running.start(QStringLiteral(BRAMBLET_PROGRAM), arguments);
    ASSERT_TRUE(running.waitForStarted());
    // Not finishing within three seconds means the program kept running instead of ending after an
    // alert. If it did end, its error output is printed to show why.
    EXPECT_FALSE(running.waitForFinished(3000)) << running.readAllStandardError().toStdString();
    EXPECT_FALSE(QString::fromUtf8(running.readAllStandardError()).contains("not installed"));
    // The run is killed because nothing in this test closes its window.
    running.kill();
    running.waitForFinished();
}
