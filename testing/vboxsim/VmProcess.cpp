// SPDX-License-Identifier: GPL-3.0-or-later

#include "VmProcess.h"

#include "MachineStore.h"
#include "Output.h"
#include "SimulatedGuest.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Ending {
    qint64 pid;
    QString uuid;
};

std::vector<Ending>& queued() {
    static std::vector<Ending> endings;
    return endings;
}

// Whether `pid` is still the VM process of the machine with `uuid` (a pid may
// have been reused since it was recorded).
bool isProcessOf(qint64 pid, const QString& uuid) {
    if (pid <= 0)
        return false;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    return cmdline.readAll().contains(QByteArray("--startvm\0", 10) + uuid.toUtf8() + '\0');
}

void setState(Machine& machine, const QString& state) {
    if (machine.state != state)
        machine.stateChangeTime = stateTimestampNow();
    machine.state = state;
}

void closeAllButStandardDescriptors(int keep) {
    std::vector<int> open;
    if (DIR* fds = opendir("/proc/self/fd")) {
        const int own = dirfd(fds);
        while (const dirent* entry = readdir(fds)) {
            const int fd = std::atoi(entry->d_name);
            if (fd > STDERR_FILENO && fd != own && fd != keep)
                open.push_back(fd);
        }
        closedir(fds);
    }
    for (int fd : open)
        close(fd);
}

// In the grandchild: nothing of the caller's but its control group and
// environment. `channel` closes with the exec, which tells the caller it is done.
[[noreturn]] void becomeVmProcess(const QByteArray& program, const QByteArray& name,
                                  const QByteArray& uuid, const QByteArray& home, int channel) {
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            dup2(devNull, fd);
        if (devNull > STDERR_FILENO)
            close(devNull);
    }
    closeAllButStandardDescriptors(channel);
    setenv("VBOXSIM_TOOL", "VBoxHeadless", 1);
    setenv("VBOXSIM_HOME", home.constData(), 1);
    unsetenv("VBOXSIM_CALL_LOG");
    unsetenv("VBOXSIM_DELAY_MS");
    const char* argv[] = {"VBoxHeadless", "--comment",      name.constData(),
                          "--startvm",    uuid.constData(), nullptr};
    execv(program.constData(), const_cast<char* const*>(argv));
    _exit(127);
}

// Forks twice, as VBoxSVC starts a VM process: the process outlives the caller
// in a session of its own, but stays in the caller's control group.
qint64 spawn(const Machine& machine) {
    const QByteArray program =
        QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().toLocal8Bit();
    const QByteArray name = machine.name.toUtf8();
    const QByteArray uuid = machine.uuid.toUtf8();
    const QByteArray home = MachineStore::stateFolder().toLocal8Bit();
    int channel[2];
    if (program.isEmpty() || pipe2(channel, O_CLOEXEC) != 0)
        return 0;
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return 0;
    }
    if (child == 0) {
        close(channel[0]);
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0)
            becomeVmProcess(program, name, uuid, home, channel[1]);
        const qint64 pid = grandchild;
        const ssize_t written = write(channel[1], &pid, sizeof pid);
        _exit(written == sizeof pid && grandchild > 0 ? 0 : 1);
    }
    close(channel[1]);
    // The pid, then the end of the channel once the grandchild has run exec: only
    // then does its command line name the machine (a start recorded before that
    // would look like a process that died).
    qint64 pid = 0;
    ssize_t got;
    do
        got = read(channel[0], &pid, sizeof pid);
    while (got < 0 && errno == EINTR);
    char rest;
    while (read(channel[0], &rest, 1) != 0 && errno == EINTR) {
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return got == sizeof pid && pid > 0 ? pid : 0;
}

// The machine this process stands for, as the registry now says.
enum class Standing { Mine, NotYetRecorded, Gone };

// Until the process has once seen itself recorded, the start that spawned it
// may not have saved the registry yet: the machine still reads as powered off
// with no process, which is not yet a sign that it is gone.
Standing standing(const QString& uuid, Machine& seen, bool everRecorded) {
    if (!QFile::exists(MachineStore::registryFile()))
        return Standing::Gone;
    MachineStore store;
    if (!store.load())
        return Standing::NotYetRecorded; // being rewritten, or damaged: look again
    const Machine* machine = store.find(uuid);
    if (!machine)
        return Standing::Gone;
    if (!everRecorded && machine->processId == 0)
        return Standing::NotYetRecorded;
    if (!machine->isLocked())
        return Standing::Gone;
    if (machine->processId == 0)
        return Standing::NotYetRecorded;
    seen = *machine;
    return machine->processId == getpid() ? Standing::Mine : Standing::Gone;
}

// How often the process looks at its machine: more often when its guest has
// something to do at a set time.
qint64 lookEveryMs(const Machine& machine) {
    const bool guest = machine.acpiShutdownSet || machine.additionsSeconds >= 0 || machine.port > 0;
    return guest ? 250 : 1000;
}

// Killed: the machine is aborted, as VBoxSVC records a VM process that died.
void abortMachine(const QString& uuid) {
    MachineStore store;
    if (!store.loadForChange())
        return;
    Machine* machine = store.find(uuid);
    if (!machine || machine->processId != getpid() || !machine->isLocked())
        return;
    machine->processId = 0;
    setState(*machine, QStringLiteral("aborted"));
    store.save();
}

} // namespace

namespace VmProcess {

bool start(Machine& machine) {
    const qint64 pid = spawn(machine);
    if (pid == 0) {
        printError(QStringLiteral("Failed to start the VM process of '%1'").arg(machine.name));
        return false;
    }
    machine.processId = pid;
    machine.acpiPressedAt = 0;
    setState(machine, QStringLiteral("running"));
    return true;
}

void end(Machine& machine) {
    if (machine.processId > 0)
        queued().push_back({machine.processId, machine.uuid});
    machine.processId = 0;
}

void endQueued() {
    for (const Ending& ending : queued())
        if (isProcessOf(ending.pid, ending.uuid))
            kill(static_cast<pid_t>(ending.pid), SIGUSR1);
    queued().clear();
}

void reapDead(QList<Machine>& machines) {
    for (Machine& machine : machines)
        if (machine.isLocked() && machine.processId > 0 &&
            !isProcessOf(machine.processId, machine.uuid)) {
            machine.processId = 0;
            setState(machine, QStringLiteral("aborted"));
        }
}

int run(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--startvm"));
    if (at < 0 || at + 1 >= arguments.size())
        return 2;
    const QString uuid = arguments.at(at + 1);
    sigset_t endSignals;
    sigemptyset(&endSignals);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        sigaddset(&endSignals, s);
    sigprocmask(SIG_BLOCK, &endSignals, nullptr);
    // A start whose registry was never saved leaves this process unrecorded.
    constexpr int kUnrecordedLimit = 60;
    int unrecorded = 0;
    SimulatedGuest guest(uuid);
    std::optional<Machine> seen;
    for (;;) {
        const qint64 wait = seen ? guest.msUntilNext(*seen, lookEveryMs(*seen)) : 100;
        const timespec pause{static_cast<time_t>(wait / 1000),
                             static_cast<long>(wait % 1000) * 1000000};
        const int received = sigtimedwait(&endSignals, nullptr, &pause);
        if (received == SIGUSR1)
            return 0; // powered off or saved: the new state is already recorded
        if (received > 0) {
            abortMachine(uuid);
            return 0;
        }
        Machine machine;
        switch (standing(uuid, machine, seen.has_value())) {
        case Standing::Mine:
            unrecorded = 0;
            seen = machine;
            if (guest.act(machine))
                return 0; // the guest powered off
            break;
        case Standing::NotYetRecorded:
            // Counted in rounds of a second, however often it looks.
            if (++unrecorded > kUnrecordedLimit * (seen ? 1000 / lookEveryMs(*seen) : 10))
                return 0;
            break;
        case Standing::Gone:
            return 0;
        }
    }
}

} // namespace VmProcess
