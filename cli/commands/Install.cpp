// SPDX-License-Identifier: GPL-3.0-or-later

// bramblet-cli install: what the window's install button does, with the
// confirmation sheet as a summary and a question on the terminal.
#include "autostart/AutostartConfig.h"
#include "cli/CommandSupport.h"
#include "cli/Rights.h"
#include "cli/ServiceChange.h"
#include "installers/InstallPlan.h"
#include "support/Defaults.h"
#include "vbox/UserList.h"
#include "vbox/VMTables.h"

#include <QJsonObject>

using namespace CliOutput;
using namespace CliSupport;

namespace {

// --start-vms or --no-start-vms, whichever was given last.
std::optional<bool> startVMsOption(const CliArguments& args) {
    // lastOf gives the name of whichever of the two was given last, or an empty string when
    // neither was given. For example, "--no-start-vms --start-vms" yields "start-vms", so the
    // result is true.
    const QString last = args.lastOf({QStringLiteral("start-vms"), QStringLiteral("no-start-vms")});
    if (last.isEmpty())
        return std::nullopt;
    return last == QLatin1String("start-vms");
}

// What an install will do, in place of the window's confirmation sheet.
QString installSummary(const InstallPlan& plan, bool startVMs, bool startVMsGiven) {
    // Formats one machine as an indented "name (user)" line, passing both parts through shown.
    const auto owned = [](const MachineBootFacts& machine) {
        return QStringLiteral("  ") + shown(machine.machine) + QStringLiteral(" (") +
               shown(machine.user) + QStringLiteral(")\n");
    };
    QString summary = QStringLiteral("VMs to be started at boot:\n");
    for (const MachineBootFacts& machine : plan.starting)
        summary += owned(machine);
    // "(none)" keeps the first heading from standing empty when nothing will start.
    if (plan.starting.isEmpty())
        summary += QStringLiteral("  (none)\n");
    if (!plan.heldBack.isEmpty()) {
        summary += QStringLiteral("VMs set to start that will not start at boot:\n");
        for (const HeldBack& machine : plan.heldBack)
            summary += QStringLiteral("  ") + shown(machine.text()) + QLatin1Char('\n');
    }
    if (!plan.unbound.isEmpty()) {
        summary += QStringLiteral("Left out, not read (their names cannot be told apart from the "
                                  "other lines of VirtualBox's list):\n");
        for (const MachineBootFacts& machine : plan.unbound)
            summary += owned(machine);
    }
    // This heading is always written, even when the plan lists no volumes.
    summary += QStringLiteral("Volumes holding them:\n");
    for (const QString& volume : plan.volumes)
        summary += QStringLiteral("  ") + shown(volume) + QLatin1Char('\n');
    if (!plan.leftOut.isEmpty()) {
        summary += QStringLiteral("Left out of the configuration file (VirtualBox cannot read "
                                  "these user names):\n");
        for (const QString& user : plan.leftOut)
            summary += QStringLiteral("  ") + shown(user) + QLatin1Char('\n');
    }
    if (!plan.nothingToStart.isEmpty())
        summary += shown(plan.nothingToStart) + QLatin1Char('\n');
    // Tells whether the start-VMs choice came from the command line or from the stored setting.
    summary +=
        QStringLiteral("Start the VMs now: %1 (%2)\n")
            .arg(startVMs ? QStringLiteral("yes") : QStringLiteral("no"),
                 startVMsGiven ? QStringLiteral("option given") : QStringLiteral("stored setting"));
    for (const QString& note : plan.notes)
        summary += QStringLiteral("Note: ") + shown(note) + QLatin1Char('\n');
    return summary;
}

// The users, read afresh, and every user's machines set to start.
InstallFacts gatherFacts(const CliArguments& args) {
    // Machines are gathered only when the users could be listed. Otherwise the gathering stays
    // default and usersError travels to the planner.
    InstallFacts facts;
    const QStringList users = loadUserNames(&facts.usersError);
    if (facts.usersError.isEmpty())
        facts.gathering = VMTables().gatherAutostart(users);
    // Each --skip-unreadable occurrence adds one user, so the option can be repeated to name
    // several.
    for (const auto& [name, value] : args.given)
        if (name == QLatin1String("skip-unreadable"))
            facts.skipUnreadable << value;
    return facts;
}

} // namespace

namespace CliCommands {

int install(const CliArguments& args) {
    if (!operandsOf(args).isEmpty())
        return usageError(QStringLiteral("'install' takes no operands"));
    // Rights are checked before VirtualBox and before any planning, so a user without rights reads
    // nothing.
    if (const auto missing = CliRights::check(QStringLiteral("install")))
        return *missing;
    if (const auto missing = checkVirtualBox())
        return *missing;

    AutostartConfig config;
    const InstallPlan plan = InstallPlanning::decide(config, gatherFacts(args));
    // A refused plan fails with its own details. When users could not be read, a line is added
    // naming them for --skip-unreadable.
    if (plan.refused()) {
        QStringList details = plan.details;
        if (!plan.unreadUsers.isEmpty())
            details << QStringLiteral("to install for the others, name each of them with "
                                      "--skip-unreadable: ") +
                           shownList(plan.unreadUsers);
        return failureWithDetails(plan.refusal, details);
    }
    // The flag wins; without it, the start-VMs setting the window's checkbox shows.
    const std::optional<bool> startVMsGiven = startVMsOption(args);
    // The stored "start_vms" setting defaults to false when it was never saved.
    const bool startVMs =
        startVMsGiven.value_or(Defaults::loadBool(QStringLiteral("start_vms"), false));
    // Any plan action other than Install leads to an uninstall below.
    const bool installing = plan.action == InstallPlan::Install;
    // In text mode the summary goes to standard output unless --yes is combined with quiet mode.
    // In JSON mode without --yes it goes to standard error, so standard output holds only the
    // final JSON.
    const QString summary =
        installing ? installSummary(plan, startVMs, startVMsGiven.has_value())
                   : QStringLiteral(
                         "No VMs to be started at boot\nStartup scripts will be uninstalled.\n");

    // JSON goes to standard output only at the end; the question goes with its summary.
    if (!args.json && !(quiet() && args.has("yes")))
        print(summary);
    else if (!args.has("yes"))
        toStderr(summary);
    // A returned value means the change was not confirmed. It becomes the exit status, and nothing
    // is installed or uninstalled.
    if (const auto refused = confirmUnlessYes(args, installing ? QStringLiteral("Install?")
                                                               : QStringLiteral("Uninstall?")))
        return *refused;

    QStringList notes;
    // A failing install or uninstall returns its own status, and nothing is reported as done.
    const int done = installing ? ServiceChange::install(config, plan, startVMs, &notes)
                                : ServiceChange::uninstall(config, &notes);
    if (done != kExitOk)
        return done;

    if (args.json) {
        QJsonObject answer = plan.json();
        // start_vms is true only when installing; an uninstall never starts VMs.
        answer.insert(QStringLiteral("start_vms"), installing && startVMs);
        answer.insert(QStringLiteral("installed"), config.isInstalled());
        // The JSON notes combine the plan's notes with those of the service change.
        answer.insert(QStringLiteral("notes"), toJson(plan.notes + notes));
        reportJson(answer);
    } else {
        report(installing ? QStringLiteral("Installed the boot service.\n")
                          : QStringLiteral("Uninstalled the boot service.\n"));
        // Only the service change's notes are told here, because the plan's notes were already
        // printed in the summary.
        tell(ServiceChange::notesText(notes));
    }
    return kExitOk;
}

} // namespace CliCommands
