// SPDX-License-Identifier: GPL-3.0-or-later

// bench_run [RUNS]
//
// What running VirtualBox's tool through VBoxManage::run costs over starting it
// directly. A temporary sandbox root holds a trivial stand-in tool that prints
// one line; both ways run it RUNS times (default 200), interleaved so that both
// see the same machine load, and the medians are printed with their ratio. The
// privileged path (Authorise, /bin/sh and runasuser, with rights granted
// directly) is timed as well, for reference.

#include "privileged/Authorise.h"
#include "support/BundlePaths.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"
#include "vbox/VBoxManage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared so that posix_spawn can hand the benchmark's own environment to the tool.
extern char** environ;

namespace {

// Starts the tool with posix_spawn, reads its output to the end and waits.
QByteArray spawnDirectly(const QByteArray& tool, const QList<QByteArray>& arguments) {
    // With O_CLOEXEC the child holds no extra copy of either end, apart from the write end that
    // the file action duplicates onto its stdout. Reading therefore sees end-of-file once the tool
    // exits. On failure the result is empty, which the mismatch count then catches.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // argv[0] is the tool's path itself. The const_cast only fits posix_spawn's char* const[]
    // parameter; the strings stay owned by the QByteArrays.
    std::vector<char*> argv{const_cast<char*>(tool.constData())};
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns its error code rather than setting errno, so success is tested on this
    // value alone.
    const int error = posix_spawn(&pid, tool.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or read would never return 0 while the
    // parent itself still held a writer.
    close(fds[1]);
    QByteArray output;
    if (error == 0) {
        char chunk[1024];
        // Reads until end-of-file. An interrupted read is retried, and any other error stops the
        // loop with what has been read so far.
        for (ssize_t got; (got = read(fds[0], chunk, sizeof chunk)) != 0;) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                break;
            output.append(chunk, got);
        }
    }
    close(fds[0]);
    // The child is reaped only if it was started, retrying on EINTR, so the runs leave no zombies
    // behind. The exit status is ignored.
    if (error == 0)
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    return output;
}

// Works on a copy. Empty input gives 0, which the ratio's guard below turns into 0. Example: {3,
// 1, 2, 4} sorts to 1 2 3 4, middle is 2, result (2+3)/2 = 2.5.
double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Wall time in milliseconds at nanosecond resolution: 1,234,567 ns gives 1.234567.
template <typename Action> double timeMs(Action action) {
    QElapsedTimer timer;
    timer.start();
    action();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // A non-numeric or negative argument gives toInt 0 or less, which is raised to 1.
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 200;

    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/bramblet-bench-XXXXXX"));
    if (!root.isValid()) {
        std::fprintf(stderr, "bench_run: cannot create a temporary folder\n");
        return 1;
    }
    SystemPaths::setSandboxRoot(root.path());
    Authorise::shared().setMechanism(makeDirectMechanism());

    const QString tool = VBoxManage::toolPath();
    QDir().mkpath(QFileInfo(tool).absolutePath());
    QFile script(tool);
    if (!script.open(QIODevice::WriteOnly) ||
        script.write("#!/bin/sh\necho '\"bench\" {00000000-0000-0000-0000-000000000001}'\n") < 0) {
        std::fprintf(stderr, "bench_run: cannot write the stand-in tool\n");
        return 1;
    }
    script.close();
    // Owner read, write and execute; without the execute bit both ways would fail to start the
    // script.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const VBoxManage vbox(loginName());
    const QByteArray toolBytes = tool.toLocal8Bit();
    const QList<QByteArray> toolArguments{"list", "-s", "vms"};
    // The reference output comes from one direct spawn before any timing. Every later output is
    // compared against it.
    const QString expected = QString::fromLocal8Bit(spawnDirectly(toolBytes, toolArguments));
    const auto runasuser = Path::executablePath(VBoxManage::RUNASUSER);
    // shellQuoted twice: the inner quoting keeps the tool's path one word inside the command, and
    // the outer one passes the whole command to runasuser as one word. The string is empty when
    // runasuser is not found, which skips the third timing.
    const QString privileged =
        runasuser ? *runasuser + ' ' + shellQuoted(loginName()) + ' ' +
                        shellQuoted(shellQuoted(tool) + QStringLiteral(" list -s vms"))
                  : QString();

    std::vector<double> viaRun, direct, viaPrivileged;
    int mismatches = 0;
    for (int i = 0; i < runs; ++i) {
        QString output;
        viaRun.push_back(timeMs([&] { output = vbox.run(QStringLiteral("list -s vms")); }));
        // The bool adds 0 or 1.
        mismatches += output != expected;
        direct.push_back(timeMs([&] { spawnDirectly(toolBytes, toolArguments); }));
        if (!privileged.isEmpty()) {
            // The privileged path echoes the tool's output to ours; keep the report readable.
            const int saved = dup(STDOUT_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            viaPrivileged.push_back(
                timeMs([&] { mismatches += Authorise::shared().execute(privileged) != expected; }));
            dup2(saved, STDOUT_FILENO);
            close(null);
            close(saved);
        }
    }

    const double runMedian = median(viaRun), directMedian = median(direct);
    std::printf("runs: %d (stand-in tool: %s)\n", runs, qPrintable(tool));
    std::printf("VBoxManage::run, logged-in user: median %.3f ms\n", runMedian);
    std::printf("posix_spawn of the tool:         median %.3f ms\n", directMedian);
    std::printf("ratio run / direct:              %.2f\n",
                directMedian > 0 ? runMedian / directMedian : 0.0);
    if (!viaPrivileged.empty())
        std::printf("privileged path via runasuser:   median %.3f ms\n", median(viaPrivileged));
    else
        std::printf("privileged path via runasuser:   not timed (runasuser not found)\n");
    // The timings are printed even when outputs differ, but the exit status becomes 1.
    if (mismatches) {
        std::printf("outputs differing from the tool's own: %d\n", mismatches);
        return 1;
    }
    return 0;
}
