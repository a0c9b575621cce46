// SPDX-License-Identifier: GPL-3.0-or-later

// Measures the VirtualBox reading paths over the simulated VBoxManage:
//  1. reading one machine (readVMInfo, forced) against spawning the simulator
//     directly with the same arguments, alternating in one run;
//  2. listing 1,000 machines (loadVMList);
//  3. a listing whose one name is 1 MB of lines of four kinds (listVMs): the
//     wall time and this thread's processor time (the parse; the tool's own
//     run is another process).
// Usage: bench_vbox [path-to-vboxsim] [rounds]   (default: vboxsim beside this program)
#include "support/Shell.h"
#include "support/SystemPaths.h"
#include "support/Text.h"
#include "vbox/VBoxManage.h"
#include "vbox/VMTables.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// No empty guard here. Every caller passes at least one value: rounds is at least 1 and the loops
// run at least 5 times. With 41 values the result is values[20].
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Waits without a time limit. It returns the exit code, or -1 when the process did not exit
// normally. Output is collected only when out is given.
int runSimulator(const QString& simulator, const QStringList& arguments, QString* out = nullptr) {
    QProcess process;
    process.start(simulator, arguments);
    process.waitForFinished(-1);
    if (out)
        *out = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

double millisecondsOf(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// CLOCK_THREAD_CPUTIME_ID counts only this thread, so the child processes' work is left out.
double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString simulator =
        args.size() > 1 ? args.at(1) : QCoreApplication::applicationDirPath() + "/vboxsim";
    // The default of 41 is odd, so each median is a single sample.
    const int rounds = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 41;
    if (!QFileInfo(simulator).isExecutable()) {
        std::fprintf(stderr, "bench_vbox: no simulator at %s\n", qPrintable(simulator));
        return 1;
    }

    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    SystemPaths::setSandboxRoot(root.path());
    // The simulator keeps its state beneath the temporary root, so every run starts with no
    // machines. Unsetting the delay variable stops a value inherited from the caller from changing
    // the simulator during timing.
    qputenv("VBOXSIM_HOME", (root.path() + "/state").toLocal8Bit());
    qunsetenv("VBOXSIM_DELAY_MS");
    const QString tool = VBoxManage::toolPath();
    QDir().mkpath(QFileInfo(tool).absolutePath());
    // The tool path gets a copy of the simulator, so the program under test runs the same binary
    // that is spawned directly. The fresh folder means the target does not exist yet.
    if (!QFile::copy(simulator, tool))
        return 1;
    const QString vms = root.path() + "/VMs";
    const QString user = loginName();

    // 1. One machine, read through the program against the bare tool.
    QString created;
    // The machine is made by the original simulator. The copy sees it because both read the same
    // VBOXSIM_HOME.
    runSimulator(simulator, {"createvm", "--name", "bench", "--basefolder", vms, "--register"},
                 &created);
    VMTables tables;
    tables.loadVMList(user);
    // An empty UUID means the listing found no machine called "bench".
    const QString uuid = tables.vm_uuids.value("bench");
    if (uuid.isEmpty()) {
        std::fprintf(stderr, "bench_vbox: the simulator created no machine\n");
        return 1;
    }
    std::vector<double> viaReader, direct;
    // Each round times both ways back to back, so a change in machine load hits both.
    for (int i = 0; i < rounds; ++i) {
        viaReader.push_back(millisecondsOf([&] { tables.readVMInfo(user, "bench", true); }));
        direct.push_back(millisecondsOf([&] {
            runSimulator(tool, {"showvminfo", "--machinereadable", uuid});
        }));
    }
    const double reader = median(viaReader);
    const double bare = median(direct);
    std::printf("read one machine, %d rounds each, medians:\n", rounds);
    std::printf("  readVMInfo (forced)         %8.2f ms\n", reader);
    std::printf("  simulator spawned directly  %8.2f ms\n", bare);
    std::printf("  ratio                       %8.2f\n", reader / bare);

    // 2. Listing 1,000 machines.
    if (runSimulator(simulator, {"simpopulate", "1000", "--prefix", "many", "--basefolder", vms}) !=
        0) {
        std::fprintf(stderr, "bench_vbox: could not create 1,000 machines\n");
        return 1;
    }
    std::vector<double> listing;
    qsizetype listed = 0;
    // max(5, rounds / 4): 41 rounds give 10 listings, 8 rounds give 5.
    for (int i = 0; i < std::max(5, rounds / 4); ++i)
        listing.push_back(millisecondsOf([&] { listed = tables.loadVMList(user).size(); }));
    std::vector<double> bareList;
    for (int i = 0; i < std::max(5, rounds / 4); ++i)
        bareList.push_back(millisecondsOf([&] { runSimulator(tool, {"list", "-s", "vms"}); }));
    std::printf("list %lld machines, %zu rounds, medians:\n", static_cast<long long>(listed),
                listing.size());
    std::printf("  loadVMList                  %8.2f ms\n", median(listing));
    std::printf("  simulator spawned directly  %8.2f ms\n", median(bareList));

    // 3. A name of 1 MB of lines, answered by a tool that only prints it.
    const struct {
        const char* what;
        QString line;
    } kinds[] = {{"plain lines", "x"},
                 {"lines opening with a quote", "\"x"},
                 {"lines almost closing an entry", "\" {1"},
                 {"empty lines", ""}};
    const QString answer = root.path() + "/answer";
    QFile::remove(tool);
    // From here on the tool only prints the answer file. listVMs's wall time then covers a trivial
    // cat plus the parse, and each kind only rewrites that file.
    if (!Text::toFile("#!/bin/sh\nexec cat " + shellQuoted(answer) + "\n", tool) ||
        !QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return 1;
    bool allRead = true;
    std::printf("list one machine named by 1 MB of lines, %d rounds, medians:\n",
                std::max(5, rounds / 4));
    for (const auto& kind : kinds) {
        QString name = "start";
        // The name grows by a newline and the kind's line until it reaches 1,048,576 characters.
        // With empty lines each step adds 1 character, so about a million lines; with "x" it adds
        // 2, about 524,288 lines.
        while (name.size() < 1024 * 1024)
            name += '\n' + kind.line;
        // The listing has one entry: the quoted name, then a UUID in braces. Each kind's lines
        // resemble part of that shape, and the parse must keep them all inside the one name.
        if (!Text::toFile("\"" + name + "\" {77777777-7777-4777-8777-777777777777}\n", answer))
            return 1;
        std::vector<double> wall, cpu;
        for (int i = 0; i < std::max(5, rounds / 4); ++i) {
            // Read outside millisecondsOf, so the processor time spans the same call as the wall
            // time.
            const double cpuBefore = threadCpuMilliseconds();
            VMTables::Listing result;
            wall.push_back(millisecondsOf([&] { result = VMTables::listVMs(user); }));
            cpu.push_back(threadCpuMilliseconds() - cpuBefore);
            // The name must come back as the only entry and match exactly, in every round of every
            // kind.
            allRead = allRead && result.names == QStringList{name};
        }
        std::printf("  %-30s %8.2f ms wall, %8.2f ms parsing\n", kind.what, median(wall),
                    median(cpu));
    }

    SystemPaths::setSandboxRoot(QString());
    // Succeeds only when the large listing had 1001 machines and every long name was read back
    // whole.
    return listed == 1001 && allRead ? 0 : 1;
}
