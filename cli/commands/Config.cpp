// SPDX-License-Identifier: GPL-3.0-or-later

// bramblet-cli config: the autostart.cfg an install would write.
#include "autostart/AutostartConfig.h"
#include "cli/CommandSupport.h"
#include "support/SystemPaths.h"

#include <QJsonObject>

using namespace CliOutput;
using namespace CliSupport;

namespace CliCommands {

// Prints the configuration text AutostartConfig renders, without saving or installing it. The
// users that text leaves out are passed to noteUnreadableUsers before any output, and with --json
// the text comes with the resolved file path and that same list.
int config(const CliArguments& args) {
    if (!operandsOf(args).isEmpty())
        return usageError(QStringLiteral("'config' takes no operands"));
    const AutostartConfig config;
    const QString text = config.renderConfig();
    const QStringList leftOut = config.unreadableUserNames();
    noteUnreadableUsers(leftOut);
    if (args.json)
        printJson(QJsonObject{{QStringLiteral("path"), SystemPaths::resolve(config.configFile())},
                              {QStringLiteral("text"), text},
                              {QStringLiteral("left_out"), toJson(leftOut)}});
    else
        print(text);
    return kExitOk;
}

} // namespace CliCommands
