// bramblet-cli uninstall: removes the boot service.
#include "autostart/AutostartConfig.h"
#include "cli/CommandSupport.h"
#include "cli/ServiceChange.h"

#include <QJsonObject>

using namespace CliOutput;
using namespace CliSupport;

namespace CliCommands {

int uninstall(const CliArguments& args) {
    if (!operandsOf(args).isEmpty())
        return usageError(QStringLiteral("'uninstall' takes no operands"));
    AutostartConfig config;
    QStringList notes;
    if (const int done = ServiceChange::uninstall(config, &notes); done != kExitOk)
        return done;
    if (args.json) {
        QJsonObject answer{{QStringLiteral("installed"), false}};
        if (!notes.isEmpty())
            answer.insert(QStringLiteral("notes"), toJson(notes));
        printJson(answer);
    } else {
        print(QStringLiteral("Uninstalled the boot service.\n") + ServiceChange::notesText(notes));
    }
    return kExitOk;
}

} // namespace CliCommands
