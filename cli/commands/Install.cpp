// SPDX-License-Identifier: GPL-3.0-or-later

// bramblet-cli install: what the window's install button does, with the
// confirmation sheet as a summary and a question on the terminal.
#include "autostart/AutostartConfig.h"
#include "autostart/InstallOutlook.h"
#include "autostart/StopBudget.h"
#include "cli/CommandSupport.h"
#include "cli/ServiceChange.h"
#include "host/HostProfile.h"
#include "support/Defaults.h"
#include "vbox/UserList.h"
#include "vbox/VMTables.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace CliOutput;
using namespace CliSupport;

namespace {

// --start-vms or --no-start-vms, whichever was given last.
std::optional<bool> startVMsOption(const CliArguments& args) {
    const QString last = args.lastOf({QStringLiteral("start-vms"), QStringLiteral("no-start-vms")});
    if (last.isEmpty())
        return std::nullopt;
    return last == QLatin1String("start-vms");
}

// What an install will do, in place of the window's confirmation sheet.
QString installSummary(const InstallOutlook& outlook, const QList<QStringList>& stopTypes,
                       const QStringList& volumes, const QStringList& leftOut,
                       const QList<MachineBootFacts>& unbound, bool startVMs, bool startVMsGiven) {
    QString summary = QStringLiteral("VMs to be started at boot:\n");
    for (const MachineBootFacts& machine : outlook.starting)
        summary += QStringLiteral("  ") + shown(machine.machine) + QStringLiteral(" (") +
                   shown(machine.user) + QStringLiteral(")\n");
    if (outlook.starting.isEmpty())
        summary += QStringLiteral("  (none)\n");
    if (!outlook.heldBack.isEmpty()) {
        summary += QStringLiteral("VMs set to start that will not start at boot:\n");
        for (const HeldBack& machine : outlook.heldBack)
            summary += QStringLiteral("  ") + shown(machine.text()) + QLatin1Char('\n');
    }
    if (!unbound.isEmpty()) {
        summary += QStringLiteral("Left out, not read (their names cannot be told apart from the "
                                  "other lines of VirtualBox's list):\n");
        for (const MachineBootFacts& machine : unbound)
            summary += QStringLiteral("  ") + shown(machine.machine) + QStringLiteral(" (") +
                       shown(machine.user) + QStringLiteral(")\n");
    }
    summary += QStringLiteral("Volumes holding them:\n");
    QStringList unwaitable;
    for (const QString& volume : volumes) {
        summary += QStringLiteral("  ") + shown(volume) + QLatin1Char('\n');
        if (const QString why = Host::current().volumeProblem(volume); !why.isEmpty())
            unwaitable << QStringLiteral("Note: the machines on ") + shown(volume) +
                              QStringLiteral(" can't be waited for: ") + why + QLatin1Char('\n');
    }
    summary += unwaitable.join(QString());
    if (!leftOut.isEmpty()) {
        summary += QStringLiteral("Left out of the configuration file (VirtualBox cannot read "
                                  "these user names):\n");
        for (const QString& user : leftOut)
            summary += QStringLiteral("  ") + shown(user) + QLatin1Char('\n');
    }
    if (const QString nothing = outlook.nothingToStart(); !nothing.isEmpty())
        summary += shown(nothing) + QLatin1Char('\n');
    summary +=
        QStringLiteral("Start the VMs now: %1 (%2)\n")
            .arg(startVMs ? QStringLiteral("yes") : QStringLiteral("no"),
                 startVMsGiven ? QStringLiteral("option given") : QStringLiteral("stored setting"));
    if (const QString note = Host::current().sideBySideNote(); !note.isEmpty())
        summary += QStringLiteral("Note: ") + note + QLatin1Char('\n');
    if (const QString note = StopBudget::warning(StopBudget::of(stopTypes)); !note.isEmpty())
        summary += QStringLiteral("Note: ") + note + QLatin1Char('\n');
    return summary;
}

// Each user's machines set to start, by stop type; VirtualBox 7.0 and earlier
// report none, so each counts as unknown (as slow as an ACPI shutdown).
QList<QStringList> stopTypesPerUser(const AutostartGathering& gathering) {
    QMap<QString, QStringList> byUser;
    for (const QString& owner : gathering.owners)
        byUser[owner] << QString();
    return byUser.values();
}

QJsonArray unboundJson(const QList<MachineBootFacts>& unbound) {
    QJsonArray machines;
    for (const MachineBootFacts& machine : unbound)
        machines.append(QJsonObject{{QStringLiteral("user"), machine.user},
                                    {QStringLiteral("name"), machine.machine}});
    return machines;
}

QJsonArray heldBackJson(const InstallOutlook& outlook) {
    QJsonArray heldBack;
    for (const HeldBack& machine : outlook.heldBack)
        heldBack.append(
            QJsonObject{{QStringLiteral("user"), machine.facts.user},
                        {QStringLiteral("name"), machine.facts.machine},
                        {QStringLiteral("reason"), machine.verdict.reason(machine.facts)}});
    return heldBack;
}

} // namespace

namespace CliCommands {

int install(const CliArguments& args) {
    if (!operandsOf(args).isEmpty())
        return usageError(QStringLiteral("'install' takes no operands"));
    if (const auto missing = checkVirtualBox())
        return *missing;

    AutostartConfig config;
    VMTables tables;
    QString usersError;
    const QStringList users = loadUserNames(&usersError);
    if (!usersError.isEmpty())
        return failure(usersError + QStringLiteral("; nothing was changed"));
    const AutostartGathering gathering = tables.gatherAutostart(users);
    // A machine that could not be read may be one set to start: neither an
    // install nor the removal of the boot service may rest on such a gathering.
    if (!gathering.complete())
        return failureWithDetails(QStringLiteral("nothing was changed, because VirtualBox could "
                                                 "not be read for every user:"),
                                  gathering.failures);
    QStringList volumes(gathering.volumes.cbegin(), gathering.volumes.cend());
    volumes.sort();
    const QStringList leftOut = config.unreadableUserNames();
    // The flag wins; without it, the start-VMs setting the window's checkbox shows.
    const std::optional<bool> startVMsGiven = startVMsOption(args);
    const bool startVMs =
        startVMsGiven.value_or(Defaults::loadBool(QStringLiteral("start_vms"), false));
    // A machine set to start counts even when its volume cannot be found: it is
    // named below, and the service is not taken away because of it.
    const bool installing = gathering.anyToStart();

    // Which of them the boot service will start once installed, and why not the others.
    const InstallOutlook outlook = InstallOutlook::of(config, gathering);
    const QList<QStringList> stopTypes = stopTypesPerUser(gathering);

    const QString summary =
        installing ? installSummary(outlook, stopTypes, volumes, leftOut, gathering.unbound,
                                    startVMs, startVMsGiven.has_value())
                   : QStringLiteral(
                         "No VMs to be started at boot\nStartup scripts will be uninstalled.\n");

    // JSON goes to standard output only at the end; the question goes with its summary.
    if (!args.json)
        print(summary);
    else if (!args.has("yes"))
        toStderr(summary);
    if (const auto refused = confirmUnlessYes(args, installing ? QStringLiteral("Install?")
                                                               : QStringLiteral("Uninstall?")))
        return *refused;

    QStringList notes;
    const int done = installing
                         ? ServiceChange::install(config, gathering.volumes, startVMs,
                                                  int(gathering.names.size()), stopTypes, &notes)
                         : ServiceChange::uninstall(config, &notes);
    if (done != kExitOk)
        return done;

    QStringList startingNames;
    for (const MachineBootFacts& machine : outlook.starting)
        startingNames << machine.machine;
    if (args.json) {
        QJsonObject answer{
            {QStringLiteral("action"),
             installing ? QStringLiteral("install") : QStringLiteral("uninstall")},
            {QStringLiteral("vms"), toJson(startingNames)},
            {QStringLiteral("held_back"), heldBackJson(outlook)},
            {QStringLiteral("without_volume"), toJson(gathering.withoutVolume)},
            {QStringLiteral("unbound"), unboundJson(gathering.unbound)},
            {QStringLiteral("volumes"), toJson(volumes)},
            {QStringLiteral("left_out"), toJson(leftOut)},
            {QStringLiteral("start_vms"), installing && startVMs},
            {QStringLiteral("nothing_to_start"), installing ? outlook.nothingToStart() : QString()},
            {QStringLiteral("installed"), config.isInstalled()}};
        if (!notes.isEmpty())
            answer.insert(QStringLiteral("notes"), toJson(notes));
        printJson(answer);
    } else {
        print((installing ? QStringLiteral("Installed the boot service.\n")
                          : QStringLiteral("Uninstalled the boot service.\n")) +
              ServiceChange::notesText(notes));
    }
    return kExitOk;
}

} // namespace CliCommands
