// SPDX-License-Identifier: GPL-3.0-or-later

// bramblet-cli help [COMMAND]: the help, or one command's.
#include "cli/CommandSupport.h"
#include "cli/CommandTable.h"

using namespace CliOutput;
using namespace CliSupport;

namespace CliCommands {

// With no operand, prints the general usage text. With exactly one, prints that command's help.
// More than one operand, or a name findCommand does not know, is a usage error.
int help(const CliArguments& args) {
    const QStringList operands = operandsOf(args);
    if (operands.isEmpty()) {
        print(usageText());
        return kExitOk;
    }
    if (operands.size() > 1)
        return usageError(QStringLiteral("'help' takes one COMMAND"));
    const CliCommand* command = findCommand(operands[0]);
    if (!command)
        return usageError(QStringLiteral("unknown command ") + quoted(operands[0]));
    print(commandHelpText(*command));
    return kExitOk;
}

} // namespace CliCommands
