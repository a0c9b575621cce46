#include "Commands.h"

#include "Machine.h"
#include "MachineStore.h"
#include "Output.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <optional>

namespace {

constexpr int Success = 0;
constexpr int Failure = 1;
constexpr int SyntaxError = 2;

int syntaxError(const QString& message) {
    printError(message);
    return SyntaxError;
}

// Walks the arguments the way VirtualBox's option parser does: "--opt value"
// and "--opt=value" are the same.
class Arguments {
public:
    explicit Arguments(QStringList list) : m_list(std::move(list)) {}
    bool atEnd() const { return m_index >= m_list.size(); }
    QString next() { return m_list.at(m_index++); }

    // For an option that takes a value: the value, or nothing when it is missing.
    std::optional<QString> value(QString& option) {
        const qsizetype equals = option.indexOf(QLatin1Char('='));
        if (option.startsWith(QStringLiteral("--")) && equals > 0) {
            const QString inlineValue = option.mid(equals + 1);
            option.truncate(equals);
            return inlineValue;
        }
        if (atEnd())
            return std::nullopt;
        return next();
    }

    // The option's name without any "=value" part.
    static QString name(const QString& option) {
        const qsizetype equals = option.indexOf(QLatin1Char('='));
        return option.startsWith(QStringLiteral("--")) && equals > 0 ? option.left(equals) : option;
    }

private:
    QStringList m_list;
    qsizetype m_index = 0;
};

void printProgress() {
    fputs("0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...100%\n", stderr);
}

QString homeFolder() {
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QDir::homePath() : home;
}

// VirtualBox reads an unsigned 32-bit option value in decimal, or in hex with 0x.
std::optional<quint32> parseUInt32(const QString& text) {
    bool ok = false;
    const qulonglong value = text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)
                                 ? text.mid(2).toULongLong(&ok, 16)
                                 : text.toULongLong(&ok, 10);
    if (!ok || text.isEmpty() || !text.at(0).isDigit() || value > 0xffffffffULL)
        return std::nullopt;
    return static_cast<quint32>(value);
}

// ---- list -------------------------------------------------------------------

int listCommand(Arguments args) {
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
    if (kind != QLatin1String("vms") && kind != QLatin1String("runningvms"))
        return syntaxError(kind.isEmpty()
                               ? QStringLiteral("Missing subcommand for \"list\" command.")
                               : QStringLiteral("Invalid parameter '%1'").arg(kind));
    MachineStore store;
    if (!store.load())
        return Failure;
    QList<Machine> machines = store.machines;
    if (kind == QLatin1String("runningvms"))
        machines.removeIf([](const Machine& m) { return !m.isLocked(); });
    if (sorted)
        std::stable_sort(machines.begin(), machines.end(), [](const Machine& a, const Machine& b) {
            return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
        });
    QString out;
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
    printOut(machineReadable ? machineReadableInfo(*machine) : humanReadableInfo(*machine));
    return Success;
}

// ---- modifyvm ---------------------------------------------------------------

int modifyVMCommand(Arguments args) {
    if (args.atEnd())
        return syntaxError(QStringLiteral("Not enough parameters"));
    const QString target = args.next();
    MachineStore store;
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
        printMachineLocked(*found, QStringLiteral("LockMachine(a->session, LockType_Write)"),
                           QStringLiteral("VBoxManageModifyVM.cpp"), 653);
        return Failure;
    }
    // Changes are kept only when every option succeeds, as the session's
    // unsaved settings are discarded on failure.
    Machine changed = *found;
    bool failed = false;
    while (!args.atEnd()) {
        QString option = args.next();
        const QString name = Arguments::name(option);
        static const QStringList withValue{QStringLiteral("--autostart-enabled"),
                                           QStringLiteral("--autostart-delay"),
                                           QStringLiteral("--autostop-type"),
                                           QStringLiteral("--defaultfrontend"),
                                           QStringLiteral("--description"),
                                           QStringLiteral("--memory"),
                                           QStringLiteral("--ostype")};
        if (!withValue.contains(name)) {
            printError(QStringLiteral("Unknown option: %1").arg(option));
            failed = true;
            continue;
        }
        const auto value = args.value(option);
        if (!value) {
            printError(QStringLiteral("%1: The option requires a value").arg(name));
            failed = true;
            continue;
        }
        if (name == QLatin1String("--autostart-enabled")) {
            if (value->compare(QStringLiteral("on"), Qt::CaseInsensitive) == 0)
                changed.autostartEnabled = true;
            else if (value->compare(QStringLiteral("off"), Qt::CaseInsensitive) == 0)
                changed.autostartEnabled = false;
            else {
                printError(QStringLiteral("Invalid argument format: %1: '%2'").arg(name, *value));
                failed = true;
            }
        } else if (name == QLatin1String("--autostart-delay") ||
                   name == QLatin1String("--memory")) {
            const auto number = parseUInt32(*value);
            if (!number) {
                printError(QStringLiteral("Invalid argument format: %1: '%2'").arg(name, *value));
                failed = true;
            } else if (name == QLatin1String("--memory")) {
                changed.memoryMB = static_cast<int>(std::min<quint32>(*number, 2097152));
            } else {
                changed.autostartDelay = *number;
            }
        } else if (name == QLatin1String("--autostop-type")) {
            static const QStringList types{QStringLiteral("Disabled"), QStringLiteral("SaveState"),
                                           QStringLiteral("PowerOff"),
                                           QStringLiteral("AcpiShutdown")};
            const auto match = std::find_if(types.begin(), types.end(), [&](const QString& t) {
                return t.compare(*value, Qt::CaseInsensitive) == 0;
            });
            if (match == types.end()) {
                printError(QStringLiteral("Invalid --autostop-type argument '%1'").arg(*value));
                failed = true;
            } else {
                changed.autostopType = *match;
            }
        } else if (name == QLatin1String("--defaultfrontend")) {
            changed.defaultFrontend = *value == QLatin1String("default") ? QString() : *value;
        } else if (name == QLatin1String("--description")) {
            changed.description = *value;
        } else if (name == QLatin1String("--ostype")) {
            changed.osType = *value;
        }
    }
    if (failed)
        return Failure;
    *found = changed;
    return store.save() ? Success : Failure;
}

// ---- createvm / unregistervm ------------------------------------------------

QString settingsXml(const Machine& machine) {
    const auto escaped = [](const QString& text) { return text.toHtmlEscaped(); };
    return QStringLiteral("<?xml version=\"1.0\"?>\n"
                          "<VirtualBox xmlns=\"http://www.virtualbox.org/\" "
                          "version=\"1.16-linux\">\n"
                          "  <Machine uuid=\"{%1}\" name=\"%2\" OSType=\"%3\" "
                          "snapshotFolder=\"Snapshots\">\n"
                          "    <Hardware><Memory RAMSize=\"%4\"/></Hardware>\n"
                          "  </Machine>\n"
                          "</VirtualBox>\n")
        .arg(machine.uuid, escaped(machine.name), escaped(machine.osType))
        .arg(machine.memoryMB);
}

bool writeSettingsFile(const Machine& machine) {
    if (!QDir().mkpath(machine.folder()))
        return false;
    QFile file(machine.settingsFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    return file.write(settingsXml(machine).toUtf8()) > 0;
}

struct NewMachine {
    QString name;
    QString baseFolder;
    QString uuid;
    QString osType = QStringLiteral("Other");
    bool registered = false;
};

// Creates the settings file and, when asked, registers the machine.
int createMachine(MachineStore& store, const NewMachine& wanted, bool quiet) {
    Machine machine;
    machine.name = wanted.name;
    machine.uuid =
        wanted.uuid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : wanted.uuid;
    machine.osType = wanted.osType;
    machine.stateChangeTime = stateTimestampNow();
    const QString base = QDir::cleanPath(QDir(wanted.baseFolder.isEmpty()
                                                  ? homeFolder() + QStringLiteral("/VirtualBox VMs")
                                                  : wanted.baseFolder)
                                             .absolutePath());
    const QString fileName = sanitisedFileName(wanted.name);
    machine.settingsFile =
        base + QLatin1Char('/') + fileName + QLatin1Char('/') + fileName + QStringLiteral(".vbox");
    const QString createContext = QStringLiteral(
        "CreateMachine(bstrSettingsFile.raw(), bstrName.raw(), ComSafeArrayAsInParam(groups), "
        "bstrOsTypeId.raw(), createFlags.raw(), machine.asOutParam())");
    if (QFileInfo::exists(machine.settingsFile)) {
        printComError(
            QStringLiteral("Machine settings file '%1' already exists").arg(machine.settingsFile),
            {QStringLiteral("VBOX_E_FILE_ERROR (0x80bb0004)"), QStringLiteral("VirtualBoxWrap"),
             QStringLiteral("IVirtualBox"), createContext, QStringLiteral("VBoxManageMisc.cpp"),
             318});
        return Failure;
    }
    if (wanted.registered && store.find(machine.uuid)) {
        printComError(QStringLiteral("Registered machine with UUID {%1} ('%2') already exists")
                          .arg(machine.uuid, store.find(machine.uuid)->settingsFile),
                      {QStringLiteral("VBOX_E_OBJECT_IN_USE (0x80bb000c)"),
                       QStringLiteral("VirtualBoxWrap"), QStringLiteral("IVirtualBox"),
                       QStringLiteral("RegisterMachine(machine)"),
                       QStringLiteral("VBoxManageMisc.cpp"), 339});
        return Failure;
    }
    if (!writeSettingsFile(machine)) {
        printError(QStringLiteral("Could not create the machine settings file '%1'")
                       .arg(machine.settingsFile));
        return Failure;
    }
    if (wanted.registered)
        store.machines.append(machine);
    if (!quiet)
        printOut(QStringLiteral("Virtual machine '%1' is created%2.\nUUID: %3\n"
                                "Settings file: '%4'\n")
                     .arg(machine.name,
                          wanted.registered ? QStringLiteral(" and registered") : QString(),
                          machine.uuid, machine.settingsFile));
    return Success;
}

int createVMCommand(Arguments args) {
    NewMachine wanted;
    bool haveName = false;
    while (!args.atEnd()) {
        QString option = args.next();
        const QString name = Arguments::name(option);
        if (name == QLatin1String("--register")) {
            wanted.registered = true;
            continue;
        }
        if (name == QLatin1String("--default"))
            continue;
        static const QStringList withValue{QStringLiteral("--name"), QStringLiteral("--basefolder"),
                                           QStringLiteral("--uuid"), QStringLiteral("--ostype"),
                                           QStringLiteral("--groups")};
        if (!withValue.contains(name))
            return syntaxError(QStringLiteral("Unknown option: %1").arg(option));
        const auto value = args.value(option);
        if (!value)
            return syntaxError(QStringLiteral("%1: The option requires a value").arg(name));
        if (name == QLatin1String("--name")) {
            wanted.name = *value;
            haveName = true;
        } else if (name == QLatin1String("--basefolder")) {
            wanted.baseFolder = *value;
        } else if (name == QLatin1String("--ostype")) {
            wanted.osType = *value;
        } else if (name == QLatin1String("--uuid")) {
            const auto uuid = parseUuid(*value);
            if (!uuid) {
                printError(QStringLiteral("Invalid UUID format %1").arg(*value));
                return SyntaxError;
            }
            wanted.uuid = *uuid;
        }
    }
    if (!haveName || wanted.name.isEmpty())
        return syntaxError(QStringLiteral("Parameter --name is required"));
    MachineStore store;
    if (!store.loadForChange())
        return Failure;
    const int status = createMachine(store, wanted, false);
    if (status != Success || !wanted.registered)
        return status;
    return store.save() ? Success : Failure;
}

// Simulator only: registers `count` machines named <prefix>0001... at once, so
// that large worlds are quick to build.
int populateCommand(Arguments args) {
    if (args.atEnd())
        return syntaxError(QStringLiteral("simpopulate: the number of machines is required"));
    bool ok = false;
    const int count = args.next().toInt(&ok);
    if (!ok || count < 0)
        return syntaxError(QStringLiteral("simpopulate: invalid number of machines"));
    NewMachine wanted;
    wanted.registered = true;
    QString prefix = QStringLiteral("vm");
    while (!args.atEnd()) {
        QString option = args.next();
        const QString name = Arguments::name(option);
        const auto value = args.value(option);
        if (!value)
            return syntaxError(QStringLiteral("%1: The option requires a value").arg(name));
        if (name == QLatin1String("--prefix"))
            prefix = *value;
        else if (name == QLatin1String("--basefolder"))
            wanted.baseFolder = *value;
        else
            return syntaxError(QStringLiteral("Unknown option: %1").arg(option));
    }
    MachineStore store;
    if (!store.loadForChange())
        return Failure;
    for (int i = 1; i <= count; ++i) {
        wanted.name = prefix + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        if (createMachine(store, wanted, true) != Success)
            return Failure;
    }
    return store.save() ? Success : Failure;
}

int unregisterVMCommand(Arguments args) {
    QString target;
    bool haveTarget = false;
    bool deleteFiles = false;
    while (!args.atEnd()) {
        const QString arg = args.next();
        if (arg == QLatin1String("--delete"))
            deleteFiles = true;
        else if (arg.startsWith(QStringLiteral("--")))
            return syntaxError(QStringLiteral("Unknown option: %1").arg(arg));
        else if (!haveTarget) {
            target = arg;
            haveTarget = true;
        } else
            return syntaxError(QStringLiteral("Invalid parameter '%1'").arg(arg));
    }
    if (!haveTarget)
        return syntaxError(QStringLiteral("VM name required"));
    MachineStore store;
    if (!store.loadForChange())
        return Failure;
    Machine* machine = store.find(target);
    if (!machine) {
        printMachineNotFound(target,
                             QStringLiteral("FindMachine(Bstr(VMName).raw(), "
                                            "machine.asOutParam())"),
                             QStringLiteral("VBoxManageMisc.cpp"), 161);
        return Failure;
    }
    if (machine->isLocked()) {
        printComError(QStringLiteral("Cannot unregister the machine '%1' while it is locked")
                          .arg(machine->name),
                      {QStringLiteral("VBOX_E_INVALID_OBJECT_STATE (0x80bb0007)"),
                       QStringLiteral("MachineWrap"), QStringLiteral("IMachine"),
                       QStringLiteral("Unregister(enmCleanupMode, "
                                      "ComSafeArrayAsOutParam(aMedia))"),
                       QStringLiteral("VBoxManageMisc.cpp"), 171});
        return Failure;
    }
    const Machine removed = *machine;
    store.machines.removeIf([&](const Machine& m) { return m.uuid == removed.uuid; });
    if (!store.save())
        return Failure;
    if (deleteFiles) {
        QFile::remove(removed.settingsFile);
        QFile::remove(removed.settingsFile + QStringLiteral("-prev"));
        QDir folder(removed.folder());
        folder.rmdir(QStringLiteral("Logs"));
        folder.rmdir(QStringLiteral("Snapshots"));
        QDir().rmdir(removed.folder()); // only when nothing else is left in it
        printProgress();
    }
    return Success;
}

// ---- machine state ----------------------------------------------------------

// Loads the store for a change of the target machine's state and runs `change`
// on it; prints the not-found error itself.
int changeMachine(const QString& target, const QString& context, const QString& sourceFile,
                  int line, const std::function<int(Machine&)>& change) {
    MachineStore store;
    if (!store.loadForChange())
        return Failure;
    Machine* machine = store.find(target);
    if (!machine) {
        printMachineNotFound(target, context, sourceFile, line);
        return Failure;
    }
    const int status = change(*machine);
    if (status != Success)
        return status;
    return store.save() ? Success : Failure;
}

void setState(Machine& machine, const QString& state) {
    if (machine.state != state)
        machine.stateChangeTime = stateTimestampNow();
    machine.state = state;
}

int startVMCommand(Arguments args) {
    QString target;
    bool haveTarget = false;
    while (!args.atEnd()) {
        QString arg = args.next();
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
    if (!haveTarget)
        return syntaxError(QStringLiteral("at least one VM name or UUID required"));
    return changeMachine(
        target, QStringLiteral("FindMachine(Bstr(pszVM).raw(), machine.asOutParam())"),
        QStringLiteral("VBoxManageMisc.cpp"), 727, [](Machine& machine) {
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
            setState(machine, QStringLiteral("running"));
            printOut(QStringLiteral("Waiting for VM \"%1\" to power on...\n"
                                    "VM \"%1\" has been successfully started.\n")
                         .arg(machine.name));
            return Success;
        });
}

int controlVMCommand(Arguments args) {
    if (args.atEnd())
        return syntaxError(QStringLiteral("Not enough parameters"));
    const QString target = args.next();
    if (args.atEnd())
        return syntaxError(QStringLiteral("Not enough parameters"));
    const QString action = args.next();
    static const QMap<QString, QString> results{
        {QStringLiteral("poweroff"), QStringLiteral("poweroff")},
        {QStringLiteral("savestate"), QStringLiteral("saved")},
        {QStringLiteral("acpipowerbutton"), QStringLiteral("poweroff")},
        {QStringLiteral("pause"), QStringLiteral("paused")},
        {QStringLiteral("resume"), QStringLiteral("running")},
    };
    if (!results.contains(action))
        return syntaxError(QStringLiteral("Invalid parameter '%1'").arg(action));
    return changeMachine(
        target, QStringLiteral("FindMachine(Bstr(a->argv[0]).raw(), machine.asOutParam())"),
        QStringLiteral("VBoxManageControlVM.cpp"), 248, [&](Machine& machine) {
            if (!machine.isLocked()) {
                printError(
                    QStringLiteral("Machine '%1' is not currently running").arg(machine.name));
                return Failure;
            }
            setState(machine, results.value(action));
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
    const QString value = args.atEnd() ? QString() : args.next();
    if (value != QLatin1String("on") && value != QLatin1String("off"))
        return syntaxError(QStringLiteral("simaccessible: on or off is required"));
    return changeMachine(target, QStringLiteral("simaccessible"), QStringLiteral("vboxsim"), 0,
                         [&](Machine& machine) {
                             machine.accessible = value == QLatin1String("on");
                             return Success;
                         });
}

// Simulator only: how the guest answers the ACPI power button: "acpi off" for
// a guest without ACPI, "shutdown N" for one that powers off N seconds after
// it, "shutdown never" for one that ignores it.
int simGuestCommand(Arguments args) {
    if (args.atEnd())
        return syntaxError(QStringLiteral("simguest: a machine is required"));
    const QString target = args.next();
    const QString what = args.atEnd() ? QString() : args.next();
    const QString value = args.atEnd() ? QString() : args.next();
    bool ok = false;
    const int seconds = value == QLatin1String("never") ? -1 : value.toInt(&ok);
    if (what == QLatin1String("shutdown") && (ok ? seconds >= 0 : seconds == -1))
        return changeMachine(target, QStringLiteral("simguest"), QStringLiteral("vboxsim"), 0,
                             [&](Machine& machine) {
                                 machine.acpiShutdownSeconds = seconds;
                                 return Success;
                             });
    if (what == QLatin1String("acpi") &&
        (value == QLatin1String("on") || value == QLatin1String("off")))
        return changeMachine(target, QStringLiteral("simguest"), QStringLiteral("vboxsim"), 0,
                             [&](Machine& machine) {
                                 machine.guestAcpi = value == QLatin1String("on");
                                 return Success;
                             });
    return syntaxError(QStringLiteral("simguest: acpi on|off or shutdown <seconds>|never is "
                                      "required"));
}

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
        "  VBoxManage createvm --name <name> [--basefolder <path>] [--uuid <uuid>]\n"
        "                [--ostype <id>] [--register]\n"
        "  VBoxManage unregistervm <uuid|vmname> [--delete]\n"
        "  VBoxManage startvm <uuid|vmname> [--type gui|headless|sdl|separate]\n"
        "  VBoxManage controlvm <uuid|vmname> poweroff|savestate|acpipowerbutton|pause|resume\n"
        "  VBoxManage simstate <uuid|vmname> poweroff|running|saved|aborted|paused\n"
        "  VBoxManage simpopulate <count> [--prefix <name>] [--basefolder <path>]\n"
        "  VBoxManage simaccessible <uuid|vmname> on|off\n"
        "  VBoxManage simguest <uuid|vmname> acpi on|off | shutdown <seconds>|never\n"));
}

} // namespace

int runCommand(const QStringList& arguments) {
    if (arguments.isEmpty() || arguments.first() == QLatin1String("--help") ||
        arguments.first() == QLatin1String("help")) {
        printUsage();
        return Success;
    }
    const QString command = arguments.first();
    Arguments rest(arguments.mid(1));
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
        return simGuestCommand(rest);
    return syntaxError(QStringLiteral("Invalid command '%1'").arg(command));
}
