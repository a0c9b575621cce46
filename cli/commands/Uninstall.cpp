// bramblet-cli uninstall: removes the boot service.
#include "autostart/AutostartConfig.h"
#include "cli/BootService.h"
#include "cli/CommandSupport.h"

#include <QJsonObject>

using namespace CliOutput;
using namespace CliSupport;

namespace CliCommands {

int uninstall(const CliArguments& args) {
    if (!operandsOf(args).isEmpty())
        return usageError(QStringLiteral("'uninstall' takes no operands"));
    AutostartConfig config;
    if (const int done = BootService::uninstall(config); done != kExitOk)
        return done;
    if (args.json)
        printJson(QJsonObject{{QStringLiteral("installed"), false}});
    else
        print(QStringLiteral("Uninstalled the boot service.\n"));
    return kExitOk;
}

} // namespace CliCommands
