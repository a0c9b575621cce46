// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ChildProcess.h"
#include "support/Shell.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

ToolOutcome shell(const QString& script, int timeoutSeconds = 10) {
    return runShellCommand(script, timeoutSeconds);
}

// Running, not a zombie that nobody reaped yet.
bool alive(pid_t pid) {
    if (kill(pid, 0) != 0)
        return false;
    const QString stat = syscmd(QStringLiteral("cat /proc/%1/stat 2>/dev/null").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) != QLatin1String("Z");
}

} // namespace

TEST(ChildProcess, OutcomeTellsHowTheRunEnded) {
    struct Case {
        const char* script;
        bool succeeded;
        int exitStatus;
        int signal;
        const char* failure;
    };
    const Case cases[] = {
        {"echo out; echo err >&2", true, 0, 0, ""},
        {"echo 'VBoxManage: error: Failed to create the VirtualBox object!' >&2; exit 1", false, 1,
         0, "VBoxManage: error: Failed to create the VirtualBox object! (exit status 1)"},
        {"exit 3", false, 3, 0, "exit status 3"},
        {"kill -SEGV $$", false, -1, SIGSEGV, "ended by signal 11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const ToolOutcome outcome = shell(QString::fromUtf8(c.script));
        EXPECT_TRUE(outcome.started);
        EXPECT_EQ(outcome.succeeded(), c.succeeded);
        EXPECT_EQ(outcome.exitStatus, c.exitStatus);
        EXPECT_EQ(outcome.signal, c.signal);
        EXPECT_EQ(outcome.failure().toStdString(), c.failure);
    }
    const ToolOutcome mixed = shell(QStringLiteral("echo out; echo err >&2"));
    EXPECT_EQ(mixed.output, "out\n");
    EXPECT_EQ(mixed.errorOutput, "err\n");
}

// Both streams are drained together: a tool that fills one pipe while we
// wait on the other would otherwise block for ever.
TEST(ChildProcess, TenMegabytesOnEachStreamArriveWhole) {
    const ToolOutcome outcome =
        shell(QStringLiteral("head -c 10485760 /dev/zero | tr '\\0' o & "
                             "head -c 10485760 /dev/zero | tr '\\0' e >&2; wait; echo end"));
    ASSERT_TRUE(outcome.succeeded()) << outcome.failure().toStdString();
    EXPECT_EQ(outcome.output.size(), 10485760 + 4);
    EXPECT_TRUE(outcome.output.endsWith("oend\n"));
    EXPECT_EQ(outcome.errorOutput.size(), 10485760);
}

// Past its limit the run's whole process group ends, a child it left behind
// included, and the caller goes on.
TEST(ChildProcess, HangingRunIsEndedAtItsLimitWithEverythingItStarted) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pidFile = dir.filePath("grandchild");
    QElapsedTimer clock;
    clock.start();
    const ToolOutcome outcome =
        shell("sleep 300 & echo $! > " + shellQuoted(pidFile) + "; echo partial; sleep 300", 1);
    // Far less than the sleeps, however loaded the machine.
    EXPECT_LT(clock.elapsed(), 120000);
    EXPECT_TRUE(outcome.started);
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(outcome.timedOutAfter, 1);
    EXPECT_EQ(outcome.output, "partial\n");
    EXPECT_EQ(outcome.failure(), "timed out after 1 s");

    bool ok = false;
    const pid_t grandchild = syscmd("cat " + shellQuoted(pidFile)).trimmed().toInt(&ok);
    ASSERT_TRUE(ok);
    clock.restart();
    while (alive(grandchild) && clock.elapsed() < 60000)
        usleep(20 * 1000);
    EXPECT_FALSE(alive(grandchild)) << "the child left behind still runs";
}

// A tool that prints without end (1 GB and more) is ended once its output
// passes the cap, long before its time limit, and leaves nothing of the flood
// in memory; a flood on standard error is kept only up to its own cap and the
// run ends at its limit. Neither flood is ever held whole.
TEST(ChildProcess, FloodIsEndedAtTheCapWithBoundedMemory) {
    struct Case {
        const char* script;
        int limit; // generous where the cap must be reached first, however loaded the machine
        qint64 overflowedAt;
        int timedOutAfter;
    };
    const Case cases[] = {
        {"exec cat /dev/zero", 120, kChildOutputCap, 0},
        {"head -c 1073741824 /dev/zero; echo finished", 120, kChildOutputCap, 0},
        {"exec cat /dev/zero >&2", 2, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        QElapsedTimer clock;
        clock.start();
        const ToolOutcome outcome = shell(QString::fromUtf8(c.script), c.limit);
        // Ended, not left to flood forever: within the limit, the kill's grace
        // and whatever a loaded machine adds.
        EXPECT_LT(clock.elapsed(), c.limit * 1000 + 60000);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        EXPECT_FALSE(outcome.succeeded());
        EXPECT_EQ(outcome.overflowedAt, c.overflowedAt);
        EXPECT_EQ(outcome.timedOutAfter, c.timedOutAfter);
        EXPECT_TRUE(outcome.output.isEmpty());
        EXPECT_LE(outcome.errorOutput.size(), kChildErrorKept);
        if (c.overflowedAt > 0) {
            EXPECT_EQ(outcome.failure().toStdString(), "printed more than " +
                                                           std::to_string(kChildOutputCap) +
                                                           " bytes; it was ended");
        }
        // The peak grows by a few caps at most (kilobytes on Linux), never by the flood.
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L * 1024);
    }
}

TEST(ChildProcess, ProgramThatCannotStartIsNotRun) {
    const ToolOutcome outcome = runChild("/nonexistent/tool", {}, 5);
    EXPECT_FALSE(outcome.started);
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_TRUE(outcome.failure().startsWith("not run: ")) << outcome.failure().toStdString();
}
