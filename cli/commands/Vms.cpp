// SPDX-License-Identifier: GPL-3.0-or-later

// bramblet-cli vms: one user's machines with their autostart settings.
#include "cli/CommandSupport.h"
#include "cli/MachineOutput.h"
#include "vbox/ParallelReader.h"
#include "vbox/VMTables.h"

#include <QJsonArray>

using namespace CliOutput;
using namespace CliSupport;

namespace CliCommands {

int vms(const CliArguments& args) {
    const QStringList operands = operandsOf(args);
    if (operands.size() != 1)
        return usageError(QStringLiteral("'vms' needs one USER"));
    const QString user = operands[0];
    const UserMachines listed = listMachinesOf(user);
    if (listed.refused)
        return *listed.refused;
    const VMTables::Listing& listing = listed.listing;
    // Each machine read by its own UUID: two of one name are two rows.
    QList<MachineRef> refs;
    // Rows follow the listing's sorted order; the loop below takes reads[i] for refs[i], so it
    // relies on readAll giving one result per ref, in the same order.
    for (const auto& [name, uuid] : listing.sortedMachines())
        refs.append({user, name, uuid});
    ParallelReader reader;
    const QList<VMInfoRead> reads = reader.readAll(refs);
    QStringList readErrors;
    QJsonArray machines;
    // The header row is always the first row, so an empty listing still prints the header, then
    // "no machines".
    QList<QStringList> rows{{QStringLiteral("NAME"), QStringLiteral("UUID"),
                             QStringLiteral("AUTOSTART"), QStringLiteral("DELAY"),
                             QStringLiteral("STOP TYPE"), QStringLiteral("STATE"),
                             QStringLiteral("SETTINGS FILE")}};
    for (qsizetype i = 0; i < refs.size(); ++i) {
        const QString& name = refs[i].name;
        const QString& uuid = refs[i].uuid;
        // The record is used only when the read succeeded; an error text is collected on its own,
        // so a machine can add an error and still get a row.
        const std::optional<vm_attrib> record =
            reads[i].read ? std::optional<vm_attrib>(reads[i].record) : std::nullopt;
        if (!reads[i].error.isEmpty())
            readErrors << reads[i].error;
        // Every listed machine gets a JSON entry; an unread one is built from its name and UUID
        // with no record.
        machines.append(MachineOutput::json(name, uuid, record));
        // An unread machine keeps its name and UUID from the listing and shows "-" in the other
        // five columns, so each row has the header's seven.
        if (record)
            rows << QStringList{name,
                                uuid,
                                onOff(record->autostart),
                                QString::number(record->delay),
                                record->stopType.isEmpty() ? QStringLiteral("-") : record->stopType,
                                record->state.isEmpty() ? QStringLiteral("-") : record->state,
                                MachineOutput::settingsFile(*record)};
        else
            rows << QStringList{name,
                                uuid,
                                QStringLiteral("-"),
                                QStringLiteral("-"),
                                QStringLiteral("-"),
                                QStringLiteral("-"),
                                QStringLiteral("-")};
    }
    // The listing is printed before the read errors are checked, so the machines that were read
    // still appear while the exit code reports the failure.
    if (args.json)
        printJson(machines);
    else if (refs.isEmpty())
        print(table(rows) + QStringLiteral("no machines\n"));
    else
        print(table(rows));
    // The machines that could be read are shown; the others are an error.
    if (!readErrors.isEmpty())
        return failureWithDetails(QStringLiteral("not every machine of user ") + quoted(user) +
                                      QStringLiteral(" could be read:"),
                                  readErrors);
    return kExitOk;
}

} // namespace CliCommands
