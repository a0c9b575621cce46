// SPDX-License-Identifier: GPL-3.0-or-later

// VBoxAutostart --start, as VBoxAutostartStart.cpp does it.
#include "AutostartLog.h"
#include "AutostartRun.h"
#include "MachineStore.h"
#include "Output.h"
#include "VmProcess.h"

#include <list>
#include <optional>

namespace {

struct ToStart {
    QString uuid;
    quint32 delay = 0;
};

// RTStrToUInt32Full in base 10: decimal digits only; a value past 32 bits is a
// warning, not an error, and keeps its low 32 bits.
std::optional<quint32> startupDelay(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + static_cast<quint64>(c.unicode() - '0');
    }
    return static_cast<quint32>(value);
}

// IMachine::name of an inaccessible machine fails: only its id, settings file
// path and accessibility can be read. VBoxAutostart asks for the name before it
// asks whether the machine is accessible, and CHECK_ERROR_BREAK ends the loop.
void printNameUnreadable(const QString& sourceFile, int line) {
    printComError(QStringLiteral("The object functionality is limited"),
                  {QStringLiteral("E_ACCESSDENIED (0x80070005)"), QStringLiteral("MachineWrap"),
                   QStringLiteral("IMachine"),
                   QStringLiteral("COMGETTER(Name)(strName.asOutParam())"), sourceFile, line});
}

// Launches the machine headless (whatever its default front end says); false
// with VirtualBox's error when it cannot.
bool launchHeadless(const QString& uuid) {
    MachineStore store;
    if (!store.loadForChange())
        return false;
    Machine* machine = store.find(uuid);
    if (!machine) {
        printMachineNotFound(uuid,
                             QStringLiteral("FindMachine((*it).strId.raw(), machine.asOutParam())"),
                             QStringLiteral("VBoxAutostartStart.cpp"), 172);
        return false;
    }
    if (machine->isLocked()) {
        printComError(QStringLiteral("The machine '%1' is already locked by a session (or being "
                                     "locked or unlocked)")
                          .arg(machine->name),
                      {QStringLiteral("VBOX_E_INVALID_OBJECT_STATE (0x80bb0007)"),
                       QStringLiteral("MachineWrap"), QStringLiteral("IMachine"),
                       QStringLiteral("LaunchVMProcess(g_pSession, Bstr(\"headless\").raw(), "
                                      "ComSafeArrayNullInParam(), progress.asOutParam())"),
                       QStringLiteral("VBoxAutostartStart.cpp"), 185});
        return false;
    }
    return VmProcess::start(*machine) && store.save();
}

} // namespace

int autostartStartMain(const CfgNode* userBlock) {
    using namespace AutostartLog;
    verbose(QStringLiteral("Starting machines ...\n"));
    quint32 userDelay = 0;
    const CfgNode* delayNode =
        userBlock ? userBlock->find(QStringLiteral("startup_delay")) : nullptr;
    if (delayNode && delayNode->value) { // a block under that key is ignored
        const auto seconds = startupDelay(*delayNode->value);
        if (!seconds) {
            error(QStringLiteral("'startup_delay' must be an unsigned number"));
            return 1;
        }
        userDelay = *seconds;
    }
    if (userDelay) {
        verbose(QStringLiteral("Delaying start for %1 seconds ...\n").arg(userDelay));
        waitSeconds(userDelay);
    }

    MachineStore store;
    if (!store.load())
        return 0;
    std::list<ToStart> list;
    bool enumerated = true;
    for (const Machine& machine : store.machines) {
        if (!machine.accessible) {
            printNameUnreadable(QStringLiteral("VBoxAutostartStart.cpp"), 112);
            enumerated = false;
            break;
        }
        if (machine.autostartEnabled)
            list.push_back({machine.uuid, machine.autostartDelay});
        verbose(QStringLiteral("Machine '%1': Autostart is %2 (startup delay is %3 seconds)\n")
                    .arg(machine.name, machine.autostartEnabled ? QStringLiteral("enabled")
                                                                : QStringLiteral("disabled"))
                    .arg(machine.autostartEnabled ? machine.autostartDelay : 0));
    }
    if (!enumerated) {
        error(QStringLiteral("Enumerating virtual machines failed with E_ACCESSDENIED\n"));
        return 0;
    }
    if (store.machines.isEmpty())
        warning(QStringLiteral("No virtual machines found.\nThis either could be a configuration "
                               "problem (access rights), or there are no VMs configured yet."));
    else if (list.empty())
        warning(QStringLiteral("No virtual machines configured for autostart.\nPlease consult the "
                               "manual about how to enable auto starting VMs.\n"));

    // VirtualBox sorts with "<=", which std::list's merge sort turns into
    // reverse registration order among equal delays.
    list.sort([](const ToStart& a, const ToStart& b) { return a.delay <= b.delay; });
    quint32 waited = 0;
    for (const ToStart& entry : list) {
        QString name;
        {
            MachineStore now;
            const Machine* machine = now.load() ? now.find(entry.uuid) : nullptr;
            if (!machine) {
                printMachineNotFound(entry.uuid,
                                     QStringLiteral("FindMachine((*it).strId.raw(), "
                                                    "machine.asOutParam())"),
                                     QStringLiteral("VBoxAutostartStart.cpp"), 172);
                break;
            }
            name = machine->name;
        }
        // Each delay counts from the first start, not from the machine before.
        if (entry.delay > waited) {
            // "%ul" and "%s" of a UTF-16 name, as VirtualBox's format has them.
            verbose(QStringLiteral("Waiting for %1l seconds before starting machine '%2' ...\n")
                        .arg(entry.delay - waited)
                        .arg(narrowedName(name)));
            waitSeconds(entry.delay - waited);
            waited = entry.delay;
        }
        if (!launchHeadless(entry.uuid))
            break;
        verbose(QStringLiteral("Waiting for machine '%1' to power on ...\n").arg(name));
        verbose(QStringLiteral("Machine '%1' has been successfully started.\n").arg(name));
    }
    return 0;
}
