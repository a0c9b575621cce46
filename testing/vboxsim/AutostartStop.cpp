// SPDX-License-Identifier: GPL-3.0-or-later

// VBoxAutostart --stop, as VBoxAutostartStop.cpp does it.
#include "AutostartLog.h"
#include "AutostartRun.h"
#include "MachineStore.h"
#include "Output.h"
#include "VmProcess.h"

#include <QDateTime>

#include <functional>

namespace {

// VirtualBox waits this long for a guest to power off after the ACPI button,
// checking once a second (RT_MS_5MIN).
constexpr int acpiTimeoutSeconds = 300;

struct ToStop {
    QString uuid;
    QString type; // lower case: savestate, poweroff or acpishutdown
};

int typeValue(const QString& type) {
    if (type == QLatin1String("savestate"))
        return 2;
    if (type == QLatin1String("poweroff"))
        return 3;
    if (type == QLatin1String("acpishutdown"))
        return 4;
    return 1; // AutostopType_Disabled
}

// Changes the machine under the store's lock; false when it is gone.
bool change(const QString& uuid, const std::function<void(Machine&)>& apply) {
    MachineStore store;
    if (!store.loadForChange())
        return false;
    Machine* machine = store.find(uuid);
    if (!machine)
        return false;
    apply(*machine);
    if (!machine->isLocked())
        VmProcess::end(*machine); // its VM process ends once the new state is saved
    machine->stateChangeTime = stateTimestampNow();
    return store.save();
}

void saveState(const QString& uuid) {
    change(uuid, [](Machine& m) { m.state = QStringLiteral("saved"); });
    AutostartLog::progressDone();
}

// The power button: the guest powers off in its own time, or never. VirtualBox
// looks once a second for up to five minutes, then only warns; the machine runs on.
void acpiShutdown(const Machine& machine) {
    using namespace AutostartLog;
    verbose(QStringLiteral("Waiting for machine '%1' to power off...\n").arg(machine.name));
    if (machine.acpiShutdownSet && machine.processId > 0) {
        // A guest given its shutdown time powers off by itself in its VM
        // process; VirtualBox looks once a second.
        {
            MachineStore store;
            Machine* pressed = store.loadForChange() ? store.find(machine.uuid) : nullptr;
            if (!pressed)
                return;
            pressed->acpiPressedAt = QDateTime::currentMSecsSinceEpoch();
            store.save();
        }
        for (int waited = 0; waited < acpiTimeoutSeconds; ++waited) {
            MachineStore now;
            const Machine* current = now.load() ? now.find(machine.uuid) : nullptr;
            if (!current || !current->isLocked())
                return;
            waitSeconds(1);
        }
        warning(QStringLiteral("Machine '%1' did not power off via ACPI within time\n")
                    .arg(machine.name));
        return;
    }
    const int takes = machine.acpiShutdownSeconds;
    if (takes >= 0 && takes <= acpiTimeoutSeconds) {
        waitSeconds(takes);
        change(machine.uuid, [](Machine& m) { m.state = QStringLiteral("poweroff"); });
        return;
    }
    waitSeconds(acpiTimeoutSeconds + 1);
    warning(
        QStringLiteral("Machine '%1' did not power off via ACPI within time\n").arg(machine.name));
}

} // namespace

int autostartStopMain() {
    using namespace AutostartLog;
    verbose(QStringLiteral("Stopping machines ...\n"));
    MachineStore store;
    if (!store.load())
        return 0;
    QList<ToStop> list;
    for (const Machine& machine : store.machines) {
        if (!machine.accessible) {
            // As at start: an inaccessible machine's name cannot be read, and
            // the loop ends with nothing stopped.
            printComError(QStringLiteral("The object functionality is limited"),
                          {QStringLiteral("E_ACCESSDENIED (0x80070005)"),
                           QStringLiteral("MachineWrap"), QStringLiteral("IMachine"),
                           QStringLiteral("COMGETTER(Name)(strName.asOutParam())"),
                           QStringLiteral("VBoxAutostartStop.cpp"), 142});
            return 0;
        }
        const QString type = machine.autostopType.toLower();
        if (type != QLatin1String("disabled"))
            list.append({machine.uuid, type});
        verbose(QStringLiteral("Machine '%1': Autostop type is %2\n")
                    .arg(machine.name, QStringLiteral("0x%1").arg(typeValue(type), 0, 16)));
    }
    for (const ToStop& entry : list) {
        MachineStore now;
        const Machine* found = now.load() ? now.find(entry.uuid) : nullptr;
        if (!found)
            break;
        const Machine machine = *found;
        // Only a running or paused machine is stopped.
        const bool running = machine.state == QLatin1String("running");
        if (!running && machine.state != QLatin1String("paused"))
            continue;
        if (entry.type == QLatin1String("savestate")) {
            saveState(machine.uuid);
        } else if (entry.type == QLatin1String("poweroff")) {
            change(machine.uuid, [](Machine& m) { m.state = QStringLiteral("poweroff"); });
            progressDone();
        } else if (machine.guestAcpi && running) {
            acpiShutdown(machine);
        } else {
            warning(QStringLiteral("The guest of machine '%1' does not support ACPI shutdown or "
                                   "is currently paused, saving state...\n")
                        .arg(machine.name));
            saveState(machine.uuid);
        }
    }
    return 0;
}
