// Measures the VirtualBox reading paths over the simulated VBoxManage:
//  1. reading one machine (readVMInfo, forced) against spawning the simulator
//     directly with the same arguments, alternating in one run;
//  2. listing 1,000 machines (loadVMList).
// Usage: bench_vbox [path-to-vboxsim] [rounds]   (default: vboxsim beside this program)
#include "support/Shell.h"
#include "support/SystemPaths.h"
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
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString simulator =
        args.size() > 1 ? args.at(1) : QCoreApplication::applicationDirPath() + "/vboxsim";
    const int rounds = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 41;
    if (!QFileInfo(simulator).isExecutable()) {
        std::fprintf(stderr, "bench_vbox: no simulator at %s\n", qPrintable(simulator));
        return 1;
    }

    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    SystemPaths::setSandboxRoot(root.path());
    qputenv("VBOXSIM_HOME", (root.path() + "/state").toLocal8Bit());
    qunsetenv("VBOXSIM_DELAY_MS");
    const QString tool = VBoxManage::toolPath();
    QDir().mkpath(QFileInfo(tool).absolutePath());
    if (!QFile::copy(simulator, tool))
        return 1;
    const QString vms = root.path() + "/VMs";
    const QString user = loginName();

    // 1. One machine, read through the program against the bare tool.
    QString created;
    runSimulator(simulator, {"createvm", "--name", "bench", "--basefolder", vms, "--register"},
                 &created);
    VMTables tables;
    tables.loadVMList(user);
    const QString uuid = tables.vm_uuids.value("bench");
    if (uuid.isEmpty()) {
        std::fprintf(stderr, "bench_vbox: the simulator created no machine\n");
        return 1;
    }
    std::vector<double> viaReader, direct;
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
    for (int i = 0; i < std::max(5, rounds / 4); ++i)
        listing.push_back(millisecondsOf([&] { listed = tables.loadVMList(user).size(); }));
    std::vector<double> bareList;
    for (int i = 0; i < std::max(5, rounds / 4); ++i)
        bareList.push_back(millisecondsOf([&] { runSimulator(tool, {"list", "-s", "vms"}); }));
    std::printf("list %lld machines, %zu rounds, medians:\n", static_cast<long long>(listed),
                listing.size());
    std::printf("  loadVMList                  %8.2f ms\n", median(listing));
    std::printf("  simulator spawned directly  %8.2f ms\n", median(bareList));

    SystemPaths::setSandboxRoot(QString());
    return listed == 1001 ? 0 : 1;
}
