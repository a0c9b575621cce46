// SPDX-License-Identifier: GPL-3.0-or-later

// createvm, the simulator's populate, and unregistervm: machines coming into
// and going out of a user's registry.
#include "RegistryCommands.h"

#include "CommandArgs.h"
#include "Machine.h"
#include "MachineStore.h"
#include "Output.h"
#include "VmProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <functional>
#include <optional>

using namespace SimCommand;

namespace {

// ---- createvm / unregistervm ------------------------------------------------

QString settingsXml(const Machine& machine) {
    // Only the name and OS type are HTML-escaped, so quotes, ampersands or angle brackets in user
    // text cannot break out of their XML attributes; the UUID goes in as given, wrapped in braces.
    const auto escaped = [](const QString& text) { return text.toHtmlEscaped(); };
    // The first arg call fills %1 to %3 in one pass, and the second fills the remaining %4 with
    // the memory size.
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

// Returns false if the folder cannot be made or the file cannot be opened or written. A write
// result of -1 counts as failure.
bool writeSettingsFile(const Machine& machine) {
    // mkpath also succeeds when the machine folder already exists.
    if (!QDir().mkpath(machine.folder()))
        return false;
    QFile file(machine.settingsFile);
    // NewOnly makes the open fail if a file already exists, so an existing settings file is never
    // overwritten, even one that appears after the check in createMachine.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    return file.write(settingsXml(machine).toUtf8()) > 0;
}

// The machine that createvm or simpopulate asks for. An empty uuid means a fresh one is generated,
// and an empty baseFolder means the default folder under the home folder.
struct NewMachine {
    QString name;
    QString baseFolder;
    QString uuid;
    QString osType = QStringLiteral("Other");
    bool registered = false;
};

// Creates the settings file and, when asked, registers the machine.
int createMachine(MachineStore& store, const NewMachine& wanted, bool quiet) {
    // Only the fields set here are chosen; the rest keep Machine's defaults, such as the memory
    // size written into the XML.
    Machine machine;
    machine.name = wanted.name;
    // The UUID is held without braces; the XML and the messages add them.
    machine.uuid =
        wanted.uuid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : wanted.uuid;
    machine.osType = wanted.osType;
    machine.stateChangeTime = stateTimestampNow();
    // absolutePath resolves a relative folder against the current directory, and cleanPath drops
    // "..", doubled slashes and a trailing slash. For example, "vms/" given from /tmp becomes
    // "/tmp/vms".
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
    // The file is checked first, so a leftover settings file blocks creation even when no
    // registered machine uses it.
    if (QFileInfo::exists(machine.settingsFile)) {
        printComError(
            QStringLiteral("Machine settings file '%1' already exists").arg(machine.settingsFile),
            {QStringLiteral("VBOX_E_FILE_ERROR (0x80bb0004)"), QStringLiteral("VirtualBoxWrap"),
             QStringLiteral("IVirtualBox"), createContext, QStringLiteral("VBoxManageMisc.cpp"),
             318});
        return Failure;
    }
    // Duplicate UUIDs are only refused when registering. An unregistered createvm may write a file
    // whose UUID is already in the registry.
    if (wanted.registered && store.find(machine.uuid)) {
        printComError(QStringLiteral("Registered machine with UUID {%1} ('%2') already exists")
                          .arg(machine.uuid, store.find(machine.uuid)->settingsFile),
                      {QStringLiteral("VBOX_E_OBJECT_IN_USE (0x80bb000c)"),
                       QStringLiteral("VirtualBoxWrap"), QStringLiteral("IVirtualBox"),
                       QStringLiteral("RegisterMachine(machine)"),
                       QStringLiteral("VBoxManageMisc.cpp"), 339});
        return Failure;
    }
    // The file is written before the machine is added, so the in-memory registry never lists a
    // machine whose settings file could not be created.
    if (!writeSettingsFile(machine)) {
        printError(QStringLiteral("Could not create the machine settings file '%1'")
                       .arg(machine.settingsFile));
        return Failure;
    }
    // This only changes the in-memory store; the caller decides whether to save it.
    if (wanted.registered)
        store.machines.append(machine);
    // quiet turns off only the success text; errors are still printed.
    if (!quiet)
        printOut(QStringLiteral("Virtual machine '%1' is created%2.\nUUID: %3\n"
                                "Settings file: '%4'\n")
                     .arg(machine.name,
                          wanted.registered ? QStringLiteral(" and registered") : QString(),
                          machine.uuid, machine.settingsFile));
    return Success;
}

} // namespace

namespace SimCommand {

// Options may come in any order. A repeated option overwrites the earlier value, and --register
// and --default take no value.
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
        // --default is accepted and has no effect.
        if (name == QLatin1String("--default"))
            continue;
        // Any option outside this list and the two flags above is unknown. --groups needs a value,
        // but the value is dropped.
        static const QStringList withValue{QStringLiteral("--name"), QStringLiteral("--basefolder"),
                                           QStringLiteral("--uuid"), QStringLiteral("--ostype"),
                                           QStringLiteral("--groups")};
        if (!withValue.contains(name))
            return syntaxError(QStringLiteral("Unknown option: %1").arg(option));
        // A value-taking option with nothing after it is a syntax error naming the option.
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
            // A bad UUID prints a plain error line and returns SyntaxError directly, rather than
            // going through syntaxError.
            const auto uuid = parseUuid(*value);
            if (!uuid) {
                printError(QStringLiteral("Invalid UUID format %1").arg(*value));
                return SyntaxError;
            }
            wanted.uuid = *uuid;
        }
    }
    // "--name" with an empty value counts the same as no --name.
    if (!haveName || wanted.name.isEmpty())
        return syntaxError(QStringLiteral("Parameter --name is required"));
    // The store is loaded even for an unregistered machine, because createMachine checks it for a
    // duplicate UUID.
    MachineStore store;
    if (!store.loadForChange())
        return Failure;
    const int status = createMachine(store, wanted, false);
    // An unregistered machine leaves the store unchanged, so nothing is saved and the settings
    // file alone is the result.
    if (status != Success || !wanted.registered)
        return status;
    return store.save() ? Success : Failure;
}

// Simulator only: registers `count` machines named <prefix>0001... at once, so
// that large worlds are quick to build.
int populateCommand(Arguments args) {
    // The count must be the first argument, before any option.
    if (args.atEnd())
        return syntaxError(QStringLiteral("simpopulate: the number of machines is required"));
    bool ok = false;
    const int count = args.next().toInt(&ok);
    // Zero is accepted: no machines are made, but the store is still loaded and saved.
    if (!ok || count < 0)
        return syntaxError(QStringLiteral("simpopulate: invalid number of machines"));
    NewMachine wanted;
    wanted.registered = true;
    QString prefix = QStringLiteral("vm");
    while (!args.atEnd()) {
        QString option = args.next();
        const QString name = Arguments::name(option);
        // Every option takes a value, and the value is read before the name is checked. An unknown
        // option at the end therefore reports a missing value rather than an unknown option.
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
        // Numbers start at 1 and are zero-padded to at least four digits. Prefix "vm" gives
        // "vm0001", "vm0012", and "vm12345" for i = 12345.
        wanted.name = prefix + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        // The first failure stops the run without saving. Settings files already written in this
        // run stay on disk, but those machines are not in the registry.
        if (createMachine(store, wanted, true) != Success)
            return Failure;
    }
    // The whole batch is saved once, which is what keeps large counts quick.
    return store.save() ? Success : Failure;
}

int unregisterVMCommand(Arguments args) {
    QString target;
    bool haveTarget = false;
    bool deleteFiles = false;
    // Only --delete is a known option. The first other argument is the machine, and any second one
    // is rejected.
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
    // A machine held by a running VM process cannot be unregistered; the store is left as it was.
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
    // The machine is copied before removeIf, because removing from the list invalidates the
    // pointer from find.
    const Machine removed = *machine;
    // Removal is by UUID, so every entry with that UUID goes.
    store.machines.removeIf([&](const Machine& m) { return m.uuid == removed.uuid; });
    // The registry is saved before any file is deleted, so a failed save leaves both the registry
    // and the files on disk as they were.
    if (!store.save())
        return Failure;
    if (deleteFiles) {
        QFile::remove(removed.settingsFile);
        // The "-prev" settings backup is removed too.
        QFile::remove(removed.settingsFile + QStringLiteral("-prev"));
        QDir folder(removed.folder());
        // rmdir only removes empty directories, so Logs or Snapshots with content in them stay,
        // and so does the machine folder.
        folder.rmdir(QStringLiteral("Logs"));
        folder.rmdir(QStringLiteral("Snapshots"));
        QDir().rmdir(removed.folder()); // only when nothing else is left in it
        printProgress();
    }
    return Success;
}

} // namespace SimCommand
