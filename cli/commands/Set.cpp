// SPDX-License-Identifier: GPL-3.0-or-later

// bramblet-cli set: the window's Save for one stopped machine.
#include "autostart/AutostartConfig.h"
#include "autostart/BootPolicy.h"
#include "autostart/StartDelay.h"
#include "cli/CommandSupport.h"
#include "cli/MachineChoice.h"
#include "cli/MachineOutput.h"
#include "cli/Rights.h"
#include "vbox/StopType.h"
#include "vbox/VMTables.h"

#include <QJsonObject>

using namespace CliOutput;
using namespace CliSupport;
using MachineOutput::settingsText;

namespace {

// As the window's details warn: a machine set to start whose owner the stored
// policy refuses (a name VirtualBox cannot read falls under the default).
QString policyWarning(const QString& user) {
    const BootPolicy policy = BootPolicy::fromStored(AutostartConfig());
    if (policy.users.value(user, policy.defaultAllow))
        return {};
    return QStringLiteral("the autostart policy refuses %1: this machine will not start at boot "
                          "(allow the user with 'bramblet-cli policy user', or allow by default)")
        .arg(user);
}

} // namespace

namespace CliCommands {

int set(const CliArguments& args) {
    const QStringList operands = operandsOf(args);
    if (operands.size() != 2)
        return usageError(QStringLiteral("'set' needs USER and VM"));
    const std::optional<QString> autostartWord = args.value("autostart");
    const std::optional<QString> delayWord = args.value("delay");
    const std::optional<QString> stopTypeWord = args.value("stop-type");
    if (!autostartWord && !delayWord && !stopTypeWord)
        return usageError(
            QStringLiteral("'set' needs --autostart on|off, --delay N or --stop-type TYPE"));
    std::optional<bool> autostart;
    if (autostartWord) {
        if (*autostartWord != QLatin1String("on") && *autostartWord != QLatin1String("off"))
            return usageError(
                QStringLiteral("--autostart takes on or off, not %1").arg(quoted(*autostartWord)));
        autostart = *autostartWord == QLatin1String("on");
    }
    std::optional<qint64> delay;
    if (delayWord) {
        bool ok = false;
        const qint64 value = delayWord->toLongLong(&ok, 10);
        if (!ok)
            return usageError(QStringLiteral("--delay takes a number of seconds, not %1")
                                  .arg(quoted(*delayWord)));
        if (value < 0 || value > 60)
            return usageError(
                QStringLiteral("the start delay must be 0 to 60 seconds, not %1").arg(value));
        delay = value;
    }
    std::optional<QString> stopType;
    if (stopTypeWord) {
        stopType = StopType::parse(*stopTypeWord);
        if (!stopType)
            return usageError(
                QStringLiteral("--stop-type takes %1, not %2")
                    .arg(StopType::all().join(QStringLiteral(", ")), quoted(*stopTypeWord)));
        // The host's shutdown stops only machines that start at boot.
        if (autostart == false)
            return usageError(QStringLiteral("--stop-type is for a machine that starts at boot, "
                                             "not with --autostart off"));
    }

    if (const auto missing = CliRights::check(QStringLiteral("set")))
        return *missing;
    const QString user = operands[0];
    const UserMachines machines = listMachinesOf(user);
    if (machines.refused)
        return *machines.refused;
    const VMTables::Listing& listing = machines.listing;
    // The machine by its name, or by its UUID (which also tells two of one name apart).
    const MachineChoice chosen = chooseMachine(listing, user, operands[1]);
    if (!chosen.error.isEmpty())
        return failure(chosen.error);
    const QString name = chosen.name;
    // The tables address a machine by name: this name stands for the chosen UUID.
    VMTables tables;
    tables.vm_uuids.insert(name, chosen.uuid);
    QString readError;
    const auto current = tables.readVMInfo(user, name, true, &readError);
    if (!current)
        return failure(readError);
    if (!current->isStopped())
        return failure(QStringLiteral("machine ") + quoted(name) + QStringLiteral(" is ") +
                       (current->state.isEmpty() ? QStringLiteral("in an unknown state")
                                                 : shown(current->state)) +
                       QStringLiteral("; only a stopped machine (poweroff or aborted) can be "
                                      "changed"));

    // Like Save in the window: both values are written, the one not given kept
    // from the machine's fresh record.
    const bool newAutostart = autostart.value_or(current->autostart);
    const qint64 newDelay = delay.value_or(current->delay);
    if (stopType && !newAutostart)
        return failure(QStringLiteral("machine ") + quoted(name) +
                       QStringLiteral(" does not start at boot; a stop type needs --autostart on "
                                      "too; nothing was changed"));
    // Without a choice, a machine that starts at boot keeps the stop type it has.
    const QString newStopType =
        newAutostart ? stopType.value_or(StopType::kept(*current)) : QStringLiteral("disabled");
    QString writeError;
    QString databaseNote;
    const bool wrote = tables.writeVMAutostart(user, name, newAutostart, newDelay, &writeError,
                                               newStopType, &databaseNote);

    const auto written = tables.readVMInfo(user, name, true);
    if (!wrote) {
        // Plain words, then VirtualBox's lines: one error line each.
        QStringList lines = writeError.split(QLatin1Char('\n'));
        if (written)
            lines.insert(1, QStringLiteral("It now holds ") + settingsText(*written) +
                                QLatin1Char('.'));
        return failureWithDetails(lines.first(), lines.mid(1));
    }
    if (!databaseNote.isEmpty() && !args.json)
        tell(shown(databaseNote) + QLatin1Char('\n'));
    // A VirtualBox that does not report the stop type cannot be checked for it.
    const bool stopTypeTaken = written && (written->stopType.isEmpty() || !newAutostart ||
                                           written->stopType == newStopType);
    if (!written || written->autostart != newAutostart || written->delay != newDelay ||
        !stopTypeTaken) {
        const QString holds = written ? QStringLiteral("it holds ") + settingsText(*written)
                                      : QStringLiteral("it cannot be read back");
        return failure(QStringLiteral("VirtualBox did not take the new settings of ") +
                       quoted(name) + QStringLiteral(": ") + holds + QStringLiteral(" (see ") +
                       shown(commandLog()) + QLatin1Char(')'));
    }
    // A delay the boot service will not wait out, set here or kept from before.
    const QString delayWarning =
        written->autostart ? StartDelay::warning(written->delay) : QString();
    const QString refused = written->autostart ? policyWarning(user) : QString();
    if (args.json) {
        QJsonObject object = MachineOutput::json(name, tables.vm_uuids.value(name), written);
        if (!databaseNote.isEmpty())
            object.insert(QStringLiteral("note"), databaseNote);
        QStringList warnings{delayWarning, refused};
        warnings.removeAll(QString());
        if (!warnings.isEmpty())
            object.insert(QStringLiteral("warning"), warnings.join(QStringLiteral("; ")));
        reportJson(object);
    } else {
        report(shown(name) + QStringLiteral(" (") + shown(user) + QStringLiteral("): ") +
               settingsText(*written) + QLatin1Char('\n'));
        if (!delayWarning.isEmpty())
            tell(QStringLiteral("Warning: ") + shown(name) + QStringLiteral(": ") + delayWarning +
                 QLatin1Char('\n'));
        // As the window's details say it; on standard error, as apply's notes.
        if (!refused.isEmpty())
            toStderr(QStringLiteral("bramblet-cli: warning: ") + shown(name) +
                     QStringLiteral(": ") + shown(refused) + QLatin1Char('\n'));
    }
    return kExitOk;
}

} // namespace CliCommands
