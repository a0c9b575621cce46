// SPDX-License-Identifier: GPL-3.0-or-later

// bramblet-cli users: the users the window's pop-up offers.
#include "cli/CommandSupport.h"
#include "vbox/UserList.h"

using namespace CliOutput;
using namespace CliSupport;

namespace CliCommands {

// Any error text from loadUserNames fails the command before a single name is printed, even if
// some names came back. JSON output is one array; text output is one shown name per line.
int users(const CliArguments& args) {
    if (!operandsOf(args).isEmpty())
        return usageError(QStringLiteral("'users' takes no operands"));
    QString usersError;
    const QStringList names = loadUserNames(&usersError);
    if (!usersError.isEmpty())
        return failure(usersError);
    if (args.json)
        printJson(toJson(names));
    else
        for (const QString& name : names)
            print(shown(name) + QLatin1Char('\n'));
    return kExitOk;
}

} // namespace CliCommands
