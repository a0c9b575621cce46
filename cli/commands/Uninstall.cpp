// SPDX-License-Identifier: GPL-3.0-or-later

// bramblet-cli uninstall: removes the boot service, after asking.
#include "autostart/AutostartConfig.h"
#include "cli/CommandSupport.h"
#include "cli/Rights.h"
#include "cli/ServiceChange.h"

#include <QJsonObject>

using namespace CliOutput;
using namespace CliSupport;

namespace CliCommands {

// Each step that can stop the command returns before anything is removed: stray operands, then
// missing rights, then the not-installed case, then a refused confirmation, each giving its own
// exit code.
int uninstall(const CliArguments& args) {
    if (!operandsOf(args).isEmpty())
        return usageError(QStringLiteral("'uninstall' takes no operands"));
    if (const auto missing = CliRights::check(QStringLiteral("uninstall")))
        return *missing;
    AutostartConfig config;
    // Nothing of the service is there: said as it is, not as a removal.
    if (!config.isInstalled()) {
        // Nothing to remove still counts as success (kExitOk), and the JSON says "changed": false
        // so a script can tell this from a real removal.
        if (args.json)
            reportJson(QJsonObject{{QStringLiteral("installed"), false},
                                   {QStringLiteral("changed"), false}});
        else
            report(QStringLiteral("The boot service is not installed; nothing was changed.\n"));
        return kExitOk;
    }
    // A returned value is the exit code to end with; the service is left in place.
    if (const auto refused = confirmUnlessYes(
            args, QStringLiteral("Uninstall the boot service? Machines will no longer start "
                                 "when this computer starts. Machines running now go on "
                                 "running and are stopped by their stop types when this "
                                 "computer shuts down.")))
        return *refused;
    QStringList notes;
    // ServiceChange fills notes as it goes; any exit code other than kExitOk is passed on as is,
    // and no success is reported.
    if (const int done = ServiceChange::uninstall(config, &notes); done != kExitOk)
        return done;
    if (args.json) {
        QJsonObject answer{{QStringLiteral("installed"), false}, {QStringLiteral("changed"), true}};
        // The "notes" key appears only when there is at least one note.
        if (!notes.isEmpty())
            answer.insert(QStringLiteral("notes"), toJson(notes));
        reportJson(answer);
    } else {
        report(QStringLiteral("Uninstalled the boot service.\n"));
        tell(ServiceChange::notesText(notes));
    }
    return kExitOk;
}

} // namespace CliCommands
