// SPDX-License-Identifier: GPL-3.0-or-later

#include "Commands.h"

#include "CommandArgs.h"
#include "GuestPropertyCommands.h"
#include "RegistryCommands.h"
#include "SimGuestCommand.h"

#include "AutostartDb.h"
#include "Machine.h"
#include "MachineStore.h"
#include "Output.h"
#include "VmProcess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <optional>

namespace {

using namespace SimCommand;

// ---- list -------------------------------------------------------------------

int listCommand(Arguments args) {
    // Options and the kind may come in any order: "list vms -s" equals "list -s vms". -l is
    // accepted and ignored, and a second plain argument is refused.
    bool sorted = false;
    QString kind;
    while (!args.atEnd()) {
        const QString arg = args.next();
        if (arg == QLatin1String("-s") || arg == QLatin1String("--sorted"))
            sorted = true;
        else if (arg == QLatin1String("-l") || arg == QLatin1String("--long"))
            continue;
        else if (arg.startsWith(QLatin1Char('-')))
            return syntaxError(QStringLiteral("Unknown option: %1").arg(arg));
        else if (kind.isEmpty())
            kind = arg;
        else
            return syntaxError(QStringLiteral("Invalid parameter '%1'").arg(arg));
    }
    // Answered before the machine store is loaded; -s has no effect on it.
    if (kind == QLatin1String("systemproperties"))
        return listSystemProperties();
    // No kind at all gives the missing-subcommand message; any unknown word is an invalid
    // parameter.
    if (kind != QLatin1String("vms") && kind != QLatin1String("runningvms"))
        return syntaxError(kind.isEmpty()
                               ? QStringLiteral("Missing subcommand for \"list\" command.")
                               : QStringLiteral("Invalid parameter '%1'").arg(kind));
    MachineStore store;
    if (!store.load())
        return Failure;
    // A copy, so the filter and sort below leave the store's registration order untouched.
    QList<Machine> machines = store.machines;
    // runningvms keeps only machines whose session is locked, whatever their recorded state.
    if (kind == QLatin1String("runningvms"))
        machines.removeIf([](const Machine& m) { return !m.isLocked(); });
    // The sort is stable and ignores case, so names equal but for case keep registration order.
    // For example, b, A, a lists as A, a, b.
    if (sorted)
        std::stable_sort(machines.begin(), machines.end(), [](const Machine& a, const Machine& b) {
            return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
        });
    QString out;
    // Each line shows listedName() in quotes and the uuid in braces; an empty list prints an empty
    // string and still succeeds.
    for (const Machine& machine : machines)
        out += QStringLiteral("\"%1\" {%2}\n").arg(machine.listedName(), machine.uuid);
    printOut(out);
    return Success;
}

// ---- showvminfo -------------------------------------------------------------

int showVMInfoCommand(Arguments args) {
    bool machineReadable = false;
    QString target;
    bool haveTarget = false;
    // --log takes a value, either "--log 1" or "--log=1", which is consumed and ignored; --details
    // changes nothing. Any other "--" option is refused. The first plain argument is the target
    // and a second is refused.
    while (!args.atEnd()) {
        QString arg = args.next();
        if (arg == QLatin1String("--machinereadable"))
            machineReadable = true;
        else if (arg == QLatin1String("--details"))
            continue;
        else if (Arguments::name(arg) == QLatin1String("--log")) {
            if (!args.value(arg))
                return syntaxError(QStringLiteral("Option --log requires a value"));
        } else if (arg.startsWith(QStringLiteral("--")))
            return syntaxError(QStringLiteral("Unknown option: %1").arg(arg));
        else if (!haveTarget) {
            target = arg;
            haveTarget = true;
        } else
            return syntaxError(QStringLiteral("Invalid parameter '%1'").arg(arg));
    }
    // Checked after the walk, so an unknown option is reported ahead of a missing target.
    if (!haveTarget)
        return syntaxError(QStringLiteral("VM name or UUID required"));
    MachineStore store;
    if (!store.load())
        return Failure;
    const Machine* machine = store.find(target);
    if (!machine) {
        printMachineNotFound(target,
                             QStringLiteral("FindMachine(Bstr(VMNameOrUuid).raw(), "
                                            "machine.asOutParam())"),
                             QStringLiteral("VBoxManageInfo.cpp"), 2917);
        return Failure;
    }
    // One form or the other; --details never changes the output.
    printOut(machineReadable ? machineReadableInfo(*machine) : humanReadableInfo(*machine));
    return Success;
}

// ---- modifyvm ---------------------------------------------------------------

int modifyVMCommand(Arguments args) {
    // The machine must be the first argument, before any option.
    if (args.atEnd())
        return syntaxError(QStringLiteral("Not enough parameters"));
    const QString target = args.next();
    MachineStore store;
    // The store is loaded for a change; it is written back only by the save at the end.
    if (!store.loadForChange())
        return Failure;
    Machine* found = store.find(target);
    if (!found) {
        printMachineNotFound(target,
                             QStringLiteral("FindMachine(Bstr(a->argv[0]).raw(), "
                                            "machine.asOutParam())"),
                             QStringLiteral("VBoxManageModifyVM.cpp"), 647);
        return Failure;
    }
    // The VM process of a running or paused machine holds the session lock.
    if (found->isLocked()) {
        // A locked machine is refused before any option is read, so bad options after it are never
        // reported.
        printMachineLocked(*found, QStringLiteral("LockMachine(a->session, LockType_Write)"),
                           QStringLiteral("VBoxManageModifyVM.cpp"), 653);
        return Failure;
    }
    // Options are taken in order up to the first that fails; the settings are
    // saved only when none did. A change of the autostart database made on the
    // way stays, as VirtualBox counts a machine the moment its setting changes.
    Machine changed = *found;
    // Set by the first bad option; the loop then stops, and later options are neither parsed nor
    // reported.
    bool failed = false;
    // VirtualBox counts the machine in the user's autostart database only
    // when the setting changes; a refusal names the call that was refused.
    const auto counted = [&](bool start, bool add, const QString& context, int line) {
        // Counted under the machine's current name; none of the options here rename it.
        const auto refusal = AutostartDb::count(start, add, found->name);
        if (!refusal)
            return true;
        printComError(refusal->message,
                      {refusal->code, QStringLiteral("SessionMachine"), QStringLiteral("IMachine"),
                       context, QStringLiteral("VBoxManageModifyVM.cpp"), line});
        return false;
    };
    while (!failed && !args.atEnd()) {
        QString option = args.next();
        const QString name = Arguments::name(option);
        // Every known option takes a value, given either as the next argument or after "=".
        static const QStringList withValue{QStringLiteral("--autostart-enabled"),
                                           QStringLiteral("--autostart-delay"),
                                           QStringLiteral("--autostop-type"),
                                           QStringLiteral("--defaultfrontend"),
                                           QStringLiteral("--description"),
                                           QStringLiteral("--memory"),
                                           QStringLiteral("--ostype")};
        // The message shows the option as typed, "=value" included.
        if (!withValue.contains(name)) {
            printError(QStringLiteral("Unknown option: %1").arg(option));
            failed = true;
            continue;
        }
        // When the value was inline, value() trims `option` back to the bare name.
        const auto value = args.value(option);
        if (!value) {
            printError(QStringLiteral("%1: The option requires a value").arg(name));
            failed = true;
            continue;
        }
        // Only on and off, in any case, are accepted: "ON" works, "yes" is refused.
        if (name == QLatin1String("--autostart-enabled")) {
            std::optional<bool> on;
            if (value->compare(QStringLiteral("on"), Qt::CaseInsensitive) == 0)
                on = true;
            else if (value->compare(QStringLiteral("off"), Qt::CaseInsensitive) == 0)
                on = false;
            // The database is touched only when the value differs from `changed`, which already
            // holds this call's earlier options. "--autostart-enabled on --autostart-enabled on"
            // counts once, and "on" then "off" counts up and back down. A refusal leaves the
            // setting as it was and ends the loop.
            if (!on) {
                printError(QStringLiteral("Invalid argument format: %1: '%2'").arg(name, *value));
                failed = true;
            } else if (*on != changed.autostartEnabled &&
                       !counted(true, *on,
                                QStringLiteral("COMSETTER(AutostartEnabled)(ValueUnion.f)"),
                                3035)) {
                failed = true;
            } else {
                changed.autostartEnabled = *on;
            }
        } else if (name == QLatin1String("--autostart-delay") ||
                   name == QLatin1String("--memory")) {
            // parseUInt32 takes decimal or 0x hex up to 32 bits, for both options.
            const auto number = parseUInt32(*value);
            if (!number) {
                printError(QStringLiteral("Invalid argument format: %1: '%2'").arg(name, *value));
                failed = true;
            } else if (name == QLatin1String("--memory")) {
                // Memory is capped at 2097152 MB, so 3000000 is stored as 2097152; the cap keeps
                // the cast to int in range.
                changed.memoryMB = static_cast<int>(std::min<quint32>(*number, 2097152));
            } else {
                changed.autostartDelay = *number;
            }
        } else if (name == QLatin1String("--autostop-type")) {
            // Matched without regard to case but stored in the spelling below, so "poweroff" is
            // saved as "PowerOff".
            static const QStringList types{QStringLiteral("Disabled"), QStringLiteral("SaveState"),
                                           QStringLiteral("PowerOff"),
                                           QStringLiteral("AcpiShutdown")};
            const auto match = std::find_if(types.begin(), types.end(), [&](const QString& t) {
                return t.compare(*value, Qt::CaseInsensitive) == 0;
            });
            const QString disabled = QStringLiteral("Disabled");
            // A type that differs, case-sensitively, from the pending one is counted first. Any
            // type other than Disabled counts the machine into the .stop file, and Disabled counts
            // it out; a refusal keeps the old type and ends the loop.
            if (match == types.end()) {
                printError(QStringLiteral("Invalid --autostop-type argument '%1'").arg(*value));
                failed = true;
            } else if (*match != changed.autostopType &&
                       !counted(false, *match != disabled,
                                QStringLiteral("COMSETTER(AutostopType)(enmAutostopType)"), 3059)) {
                failed = true;
            } else {
                changed.autostopType = *match;
            }
        } else if (name == QLatin1String("--defaultfrontend")) {
            // "default" clears the front end to an empty string; any other value is stored as
            // given.
            changed.defaultFrontend = *value == QLatin1String("default") ? QString() : *value;
        } else if (name == QLatin1String("--description")) {
            changed.description = *value;
        } else if (name == QLatin1String("--ostype")) {
            changed.osType = *value;
        }
    }
    // Returns before *found is touched, so nothing is saved; any database counts made on the way
    // stay.
    if (failed)
        return Failure;
    *found = changed;
    // The exit status follows the save: Failure when the store cannot be written.
    return store.save() ? Success : Failure;
}

// ---- machine state ----------------------------------------------------------

// Loads the store for a change of the target machine's state and runs `change`
// on it; prints the not-found error itself.
int changeMachine(const QString& target, const QString& context, const QString& sourceFile,
                  int line, const std::function<int(Machine&)>& change) {
    // Shared by startvm, controlvm, simstate and simaccessible. Each passes the call text, file
    // name and number that printMachineNotFound puts in its message.
    MachineStore store;
    if (!store.loadForChange())
        return Failure;
    Machine* machine = store.find(target);
    if (!machine) {
        printMachineNotFound(target, context, sourceFile, line);
        return Failure;
    }
    // A failing callback skips the save, so whatever it changed in the loaded copy is dropped.
    const int status = change(*machine);
    if (status != Success)
        return status;
    return store.save() ? Success : Failure;
}

// Any state but running or paused ends the VM process first. The change time is stamped only on a
// real change, so setting "running" on a running machine keeps its timestamp. Setting running or
// paused never launches a process.
void setState(Machine& machine, const QString& state) {
    if (state != QLatin1String("running") && state != QLatin1String("paused"))
        VmProcess::end(machine);
    if (machine.state != state)
        machine.stateChangeTime = stateTimestampNow();
    machine.state = state;
}

int startVMCommand(Arguments args) {
    QString target;
    bool haveTarget = false;
    while (!args.atEnd()) {
        QString arg = args.next();
        // --type is checked against four names but not used afterwards: every type launches the
        // same way. A missing value prints "Invalid session type ''".
        if (Arguments::name(arg) == QLatin1String("--type")) {
            const auto type = args.value(arg);
            static const QStringList types{QStringLiteral("gui"), QStringLiteral("headless"),
                                           QStringLiteral("sdl"), QStringLiteral("separate")};
            if (!type || !types.contains(*type))
                return syntaxError(
                    QStringLiteral("Invalid session type '%1'").arg(type.value_or(QString())));
        } else if (arg.startsWith(QStringLiteral("--"))) {
            return syntaxError(QStringLiteral("Unknown option: %1").arg(arg));
        } else if (!haveTarget) {
            target = arg;
            haveTarget = true;
        } else {
            return syntaxError(QStringLiteral("Invalid parameter '%1'").arg(arg));
        }
    }
    // Checked after the walk, so option errors come first.
    if (!haveTarget)
        return syntaxError(QStringLiteral("at least one VM name or UUID required"));
    return changeMachine(
        target, QStringLiteral("FindMachine(Bstr(pszVM).raw(), machine.asOutParam())"),
        QStringLiteral("VBoxManageMisc.cpp"), 727, [](Machine& machine) {
            // An already locked machine is refused before any launch is tried.
            if (machine.isLocked()) {
                printComError(QStringLiteral("The machine '%1' is already locked by a session (or "
                                             "being locked or unlocked)")
                                  .arg(machine.name),
                              {QStringLiteral("VBOX_E_INVALID_OBJECT_STATE (0x80bb0007)"),
                               QStringLiteral("MachineWrap"), QStringLiteral("IMachine"),
                               QStringLiteral("LaunchVMProcess(a->session, sessionType.raw(), "
                                              "ComSafeArrayAsInParam(aBstrEnv), "
                                              "progress.asOutParam())"),
                               QStringLiteral("VBoxManageMisc.cpp"), 881});
                return Failure;
            }
            // The success lines are printed only after VmProcess::start succeeds, and before the
            // store is saved.
            if (!VmProcess::start(machine))
                return Failure;
            printOut(QStringLiteral("Waiting for VM \"%1\" to power on...\n"
                                    "VM \"%1\" has been successfully started.\n")
                         .arg(machine.name));
            return Success;
        });
}

int controlVMCommand(Arguments args) {
    if (args.atEnd())
        return syntaxError(QStringLiteral("Not enough parameters"));
    // Both the machine and the action are required, in that order.
    const QString target = args.next();
    if (args.atEnd())
        return syntaxError(QStringLiteral("Not enough parameters"));
    const QString action = args.next();
    // Maps each action to the state it leaves, e.g. pause to "paused" and resume to "running".
    // acpipowerbutton maps to poweroff except in the simguest case below.
    static const QMap<QString, QString> results{
        {QStringLiteral("poweroff"), QStringLiteral("poweroff")},
        {QStringLiteral("savestate"), QStringLiteral("saved")},
        {QStringLiteral("acpipowerbutton"), QStringLiteral("poweroff")},
        {QStringLiteral("pause"), QStringLiteral("paused")},
        {QStringLiteral("resume"), QStringLiteral("running")},
    };
    // The action is checked before the store is loaded, so an unknown action is reported even when
    // the machine does not exist.
    if (!results.contains(action))
        return syntaxError(QStringLiteral("Invalid parameter '%1'").arg(action));
    return changeMachine(
        target, QStringLiteral("FindMachine(Bstr(a->argv[0]).raw(), machine.asOutParam())"),
        QStringLiteral("VBoxManageControlVM.cpp"), 248, [&](Machine& machine) {
            // Every action needs a locked session; otherwise the machine is refused whatever its
            // recorded state.
            if (!machine.isLocked()) {
                printError(
                    QStringLiteral("Machine '%1' is not currently running").arg(machine.name));
                return Failure;
            }
            // The button only tells the guest; one given a shutdown time with
            // simguest powers off by itself, in its VM process.
            if (action == QLatin1String("acpipowerbutton") && machine.acpiShutdownSet &&
                machine.processId > 0 && machine.state == QLatin1String("running")) {
                // Only the press time is saved; state and process stay as they are. This path
                // applies only to a running, not a paused, machine that has a shutdown time and a
                // process id.
                machine.acpiPressedAt = QDateTime::currentMSecsSinceEpoch();
                return Success;
            }
            // All other cases change state at once; poweroff, savestate and the plain
            // acpipowerbutton end the VM process through setState, while pause and resume keep it.
            setState(machine, results.value(action));
            // Only these two print the progress line; acpipowerbutton does not.
            if (action == QLatin1String("poweroff") || action == QLatin1String("savestate"))
                printProgress();
            return Success;
        });
}

// Simulator only: puts a machine into a state directly, e.g. "aborted".
int simStateCommand(Arguments args) {
    if (args.atEnd())
        return syntaxError(QStringLiteral("simstate: a machine is required"));
    const QString target = args.next();
    if (args.atEnd())
        return syntaxError(QStringLiteral("simstate: a state is required"));
    const QString state = args.next();
    // The state is checked before the store is loaded; a valid one goes through setState, so
    // leaving running or paused ends the VM process.
    if (!isKnownState(state))
        return syntaxError(QStringLiteral("simstate: unknown state '%1' (poweroff, running, "
                                          "saved, aborted or paused)")
                               .arg(state));
    return changeMachine(target, QStringLiteral("simstate"), QStringLiteral("vboxsim"), 0,
                         [&](Machine& machine) {
                             setState(machine, state);
                             return Success;
                         });
}

// Simulator only: makes a machine inaccessible ("off"), as when the volume
// holding its settings file is gone, or accessible again ("on").
int simAccessibleCommand(Arguments args) {
    if (args.atEnd())
        return syntaxError(QStringLiteral("simaccessible: a machine is required"));
    const QString target = args.next();
    // A missing value reads as an empty string and fails the on/off check with the same message.
    const QString value = args.atEnd() ? QString() : args.next();
    if (value != QLatin1String("on") && value != QLatin1String("off"))
        return syntaxError(QStringLiteral("simaccessible: on or off is required"));
    return changeMachine(target, QStringLiteral("simaccessible"), QStringLiteral("vboxsim"), 0,
                         [&](Machine& machine) {
                             // Only the accessibility flag changes; state and process are left
                             // alone.
                             machine.accessible = value == QLatin1String("on");
                             return Success;
                         });
}

// Printed, with success, for no arguments, "--help" or "help".
void printUsage() {
    printOut(QStringLiteral(
        "Oracle VM VirtualBox Command Line Management Interface (simulated by vboxsim)\n\n"
        "Usage:\n"
        "  VBoxManage list [-s|--sorted] vms|runningvms\n"
        "  VBoxManage showvminfo <uuid|vmname> [--machinereadable]\n"
        "  VBoxManage modifyvm <uuid|vmname> [--autostart-enabled on|off]\n"
        "                [--autostart-delay <seconds>]\n"
        "                [--autostop-type disabled|savestate|poweroff|acpishutdown]\n"
        "                [--defaultfrontend default|<name>] [--description <text>]\n"
        "  VBoxManage list systemproperties\n"
        "  VBoxManage setproperty autostartdbpath <folder>|null\n"
        "  VBoxManage createvm --name <name> [--basefolder <path>] [--uuid <uuid>]\n"
        "                [--ostype <id>] [--register]\n"
        "  VBoxManage unregistervm <uuid|vmname> [--delete]\n"
        "  VBoxManage startvm <uuid|vmname> [--type gui|headless|sdl|separate]\n"
        "  VBoxManage controlvm <uuid|vmname> poweroff|savestate|acpipowerbutton|pause|resume\n"
        "  VBoxManage simstate <uuid|vmname> poweroff|running|saved|aborted|paused\n"
        "  VBoxManage simpopulate <count> [--prefix <name>] [--basefolder <path>]\n"
        "  VBoxManage simaccessible <uuid|vmname> on|off\n"
        "  VBoxManage guestproperty get <uuid|vmname> <property> [--verbose]\n"
        "  VBoxManage guestproperty set <uuid|vmname> <property> [<value> [--flags <flags>]]\n"
        "  VBoxManage guestproperty delete|unset <uuid|vmname> <property>\n"
        "  VBoxManage guestproperty enumerate <uuid|vmname> [--no-timestamp] [--no-flags]\n"
        "                [--relative] [--old-format] [<patterns>...]\n"
        "  VBoxManage guestproperty wait <uuid|vmname> <patterns> [--timeout <msec>]\n"
        "                [--fail-on-timeout]\n"
        "  VBoxManage simguest <uuid|vmname> acpi on|off | shutdown <seconds>|never\n"
        "                | additions <seconds>|none | port [<host>:]<port> <seconds> | port "
        "none\n"));
}

} // namespace

int runCommand(const QStringList& arguments) {
    // Help is recognised only as the first argument.
    if (arguments.isEmpty() || arguments.first() == QLatin1String("--help") ||
        arguments.first() == QLatin1String("help")) {
        printUsage();
        return Success;
    }
    const QString command = arguments.first();
    Arguments rest(arguments.mid(1));
    // Three spellings print the simulated version; anything after them is ignored.
    if (command == QLatin1String("--version") || command == QLatin1String("-v") ||
        command == QLatin1String("-version")) {
        printOut(QStringLiteral("7.0.14_vboxsim\n"));
        return Success;
    }
    if (command == QLatin1String("list"))
        return listCommand(rest);
    if (command == QLatin1String("showvminfo"))
        return showVMInfoCommand(rest);
    if (command == QLatin1String("modifyvm"))
        return modifyVMCommand(rest);
    // setproperty, simguest and guestproperty get the plain argument list rather than an Arguments
    // walker.
    if (command == QLatin1String("setproperty"))
        return setPropertyCommand(arguments.mid(1));
    if (command == QLatin1String("createvm"))
        return createVMCommand(rest);
    if (command == QLatin1String("unregistervm"))
        return unregisterVMCommand(rest);
    if (command == QLatin1String("startvm"))
        return startVMCommand(rest);
    if (command == QLatin1String("controlvm"))
        return controlVMCommand(rest);
    if (command == QLatin1String("simstate"))
        return simStateCommand(rest);
    if (command == QLatin1String("simpopulate"))
        return populateCommand(rest);
    if (command == QLatin1String("simaccessible"))
        return simAccessibleCommand(rest);
    if (command == QLatin1String("simguest"))
        return simGuestCommand(arguments.mid(1));
    if (command == QLatin1String("guestproperty"))
        return guestPropertyCommand(arguments.mid(1));
    // Any other command is a syntax error with exit status 2.
    return syntaxError(QStringLiteral("Invalid command '%1'").arg(command));
}
