// SPDX-License-Identifier: GPL-3.0-or-later

// bench_gather [ROUNDS] [--no-serial] [--only gathering|bare] [--sudo]
//
// The install gathering over every user's machines, as the window's Install and
// bramblet-cli install and vms make it (VMTables::gather on a ParallelReader:
// one privileged run per user for the list, one for all of the user's machine
// reads), against the bare tool runs: the same VBoxManage calls (one listing
// per user, then one showvminfo per machine) started directly, each with the
// user's simulated machines, under the same limits and the same scheduler.
// For comparison, the same calls are also run bare as one privileged command
// line each, as the program made them before it read a user's machines in
// one run (/bin/sh -c runasuser USER 'TOOL ...': two shells and runasuser
// more per call). ROUNDS (default 3) of each, interleaved; then one serial
// gathering (one tool run at a time).
//
// --only KIND makes exactly one pass of that kind and nothing else, for
// counting the processes it starts (bench/gather.sh runs it under strace).
// --sudo obtains the rights through sudo (the world's stand-in, which counts
// its calls) instead of directly.
//
// Runs inside a sandbox world only (bench/bench-world.sh, then source its
// demo.env): other users' machines are read through its runasuser stand-in.

#include "privileged/Authorise.h"
#include "support/BundlePaths.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"
#include "vbox/ParallelReader.h"
#include "vbox/UserList.h"
#include "vbox/VBoxManage.h"
#include "vbox/VMTables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Starts `tool` with `arguments` (and, when `home` is given, VBOXSIM_HOME set
// to the user's machines, which is what the sandbox's runasuser does before it
// runs the tool), reads its output to the end and waits. True when it printed
// something and exited 0.
bool runBare(const QByteArray& tool, const QList<QByteArray>& arguments,
             const QByteArray& home = {}, QByteArray* output = nullptr) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::vector<QByteArray> environment;
    for (char** entry = environ; *entry; ++entry)
        if (home.isEmpty() || !QByteArray(*entry).startsWith("VBOXSIM_HOME="))
            environment.emplace_back(*entry);
    if (!home.isEmpty())
        environment.push_back("VBOXSIM_HOME=" + home);
    std::vector<char*> envp;
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(tool.constData())};
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, tool.constData(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    qsizetype printed = 0;
    if (error == 0) {
        char chunk[4096];
        for (ssize_t got; (got = read(fds[0], chunk, sizeof chunk)) != 0;) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                break;
            printed += got;
            if (output)
                output->append(chunk, got);
        }
    }
    close(fds[0]);
    int status = -1;
    if (error == 0)
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    return error == 0 && printed > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename Work> double secondsOf(Work work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

struct Gathered {
    int machines = 0; // machines read
    int toStart = 0;
    int failures = 0;
};

Gathered gatherWith(ParallelReader& reader, const QStringList& users) {
    QList<QPair<MachineRef, VMInfoRead>> reads;
    const AutostartGathering gathered = VMTables::gather(users, reader, &reads);
    return {static_cast<int>(reads.size()), static_cast<int>(gathered.names.size()),
            static_cast<int>(gathered.failures.size())};
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int rounds = 3;
    bool serial = true;
    QString only;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype a = 0; a < arguments.size(); ++a) {
        if (arguments[a] == QLatin1String("--no-serial"))
            serial = false;
        else if (arguments[a] == QLatin1String("--only") && a + 1 < arguments.size())
            only = arguments[++a];
        else if (arguments[a] == QLatin1String("--sudo"))
            Authorise::shared().setMechanism(makeSudoMechanism());
        else
            rounds = std::max(1, arguments[a].toInt());
    }
    if (!SystemPaths::isSandboxed()) {
        std::fprintf(stderr, "bench_gather: run it inside a benchmark world (source its "
                             "demo.env; see bench/bench-world.sh)\n");
        return 2;
    }
    QString problem;
    const QStringList users = loadUserNames(&problem);
    if (users.isEmpty() || !problem.isEmpty()) {
        std::fprintf(stderr, "bench_gather: no users: %s\n", qPrintable(problem));
        return 1;
    }

    // What the bare runs need: each user's machine folder, and the machines
    // their own bare listing gives.
    const QByteArray tool = VBoxManage::toolPath().toLocal8Bit();
    const QString root = SystemPaths::sandboxRoot();
    const auto home = [&](const QString& user) {
        return (root + QStringLiteral("/home/") + user + QStringLiteral("/.vboxsim")).toLocal8Bit();
    };
    QList<MachineRef> machines;
    QStringList machineUsers;
    const auto bareRuns = [&](ParallelReader& reader) {
        std::atomic<int> failed = 0;
        QList<QByteArray> listed(users.size());
        reader.runEach(users, [&](int i) {
            failed += !runBare(tool, {"list", "-s", "vms"}, home(users[i]), &listed[i]);
        });
        static const QRegularExpression entry(QStringLiteral("^\"(.*)\" \\{([0-9a-f-]+)\\}$"),
                                              QRegularExpression::MultilineOption);
        machines.clear();
        machineUsers.clear();
        for (qsizetype u = 0; u < users.size(); ++u)
            for (auto it = entry.globalMatch(QString::fromUtf8(listed[u])); it.hasNext();) {
                const auto match = it.next();
                machines.append({users[u], match.captured(1), match.captured(2)});
                machineUsers.append(users[u]);
            }
        reader.runEach(machineUsers, [&](int i) {
            failed +=
                !runBare(tool, {"showvminfo", "--machinereadable", machines[i].uuid.toLocal8Bit()},
                         home(machines[i].user));
        });
        return failed.load();
    };
    // One privileged command line per call, as the program ran them before.
    const QString runasuser = Path::executablePath(VBoxManage::RUNASUSER).value_or(QString());
    const auto privileged = [&](const QString& user, const QString& arguments) {
        return (shellQuoted(runasuser) + QLatin1Char(' ') + shellQuoted(user) + QLatin1Char(' ') +
                shellQuoted(shellQuoted(QString::fromLocal8Bit(tool)) + QLatin1Char(' ') +
                            arguments))
            .toUtf8();
    };
    const auto shellRuns = [&](ParallelReader& reader) {
        std::atomic<int> failed = 0;
        reader.runEach(users, [&](int i) {
            failed += !runBare("/bin/sh", {"-c", privileged(users[i], "list -s vms")});
        });
        reader.runEach(machineUsers, [&](int i) {
            failed += !runBare(
                "/bin/sh", {"-c", privileged(machines[i].user, "showvminfo --machinereadable " +
                                                                   shellQuoted(machines[i].uuid))});
        });
        return failed.load();
    };

    const ParallelReader::Limits limits;
    if (runasuser.isEmpty()) {
        std::fprintf(stderr, "bench_gather: the world has no runasuser\n");
        return 1;
    }
    if (!only.isEmpty()) {
        ParallelReader reader(limits);
        if (only == QLatin1String("gathering")) {
            const Gathered once = gatherWith(reader, users);
            std::printf("gathering: %d machines read, %d failures\n", once.machines, once.failures);
            return once.failures == 0 ? 0 : 1;
        }
        if (only == QLatin1String("bare")) {
            const int failed = bareRuns(reader);
            std::printf("bare: %lld machines read, %d failures\n",
                        static_cast<long long>(machines.size()), failed);
            return failed == 0 ? 0 : 1;
        }
        std::fprintf(stderr, "bench_gather: --only gathering or bare\n");
        return 2;
    }

    // The machines, for the figures below.
    {
        ParallelReader reader(limits);
        bareRuns(reader);
    }
    std::printf("users: %lld, machines: %lld, cores: %d, limits: %d runs at once, %d per user\n",
                static_cast<long long>(users.size()), static_cast<long long>(machines.size()),
                QThread::idealThreadCount(), limits.total, limits.perUser);
    std::fflush(stdout);
    std::vector<double> real, bare, shell;
    Gathered result;
    int bareFailures = 0;
    for (int round = 0; round < rounds; ++round) {
        ParallelReader reader(limits);
        real.push_back(secondsOf([&] { result = gatherWith(reader, users); }));
        ParallelReader bareReader(limits);
        bare.push_back(secondsOf([&] { bareFailures += bareRuns(bareReader); }));
        ParallelReader shellReader(limits);
        shell.push_back(secondsOf([&] { bareFailures += shellRuns(shellReader); }));
        std::printf("round %d: gathering %.2f s, bare tool runs %.2f s, one privileged "
                    "command line per call %.2f s\n",
                    round + 1, real.back(), bare.back(), shell.back());
        std::fflush(stdout);
    }
    const double realMedian = median(real), bareMedian = median(bare);
    std::printf("gathering (parallel):             median %.2f s (%d machines read, %d to "
                "start, %d failures)\n",
                realMedian, result.machines, result.toStart, result.failures);
    std::printf("bare tool runs (same limits):     median %.2f s\n", bareMedian);
    std::printf("  one privileged command line per call (as before): median %.2f s\n",
                median(shell));
    if (bareFailures)
        std::printf("bare runs that failed: %d\n", bareFailures);
    std::printf("ratio gathering / bare tool runs: %.2f\n", realMedian / bareMedian);
    if (serial) {
        ParallelReader reader(ParallelReader::Limits{1, 1});
        Gathered serialResult;
        const double serialSeconds = secondsOf([&] { serialResult = gatherWith(reader, users); });
        std::printf("gathering (serial):               %.2f s (%d machines read, %d failures)\n",
                    serialSeconds, serialResult.machines, serialResult.failures);
        std::printf("speed-up parallel / serial:       %.2f\n", serialSeconds / realMedian);
        result.failures += serialResult.failures;
    }
    return result.failures == 0 && bareFailures == 0 ? 0 : 1;
}
