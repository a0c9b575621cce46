// SPDX-License-Identifier: GPL-3.0-or-later

// bramblet-cli export: the host's whole autostart state as one JSON document.
#include "cli/CommandSupport.h"
#include "installers/HostDocument.h"

#include <QJsonDocument>

using namespace CliOutput;
using namespace CliSupport;

namespace CliCommands {

int exportState(const CliArguments& args) {
    if (!operandsOf(args).isEmpty())
        return usageError(QStringLiteral("'export' takes no operands"));
    if (const auto missing = checkVirtualBox())
        return *missing;
    QString error;
    const auto state = HostDocument::readState(&error);
    if (!state)
        return failureWithDetails(QStringLiteral("nothing was exported, because the host's state "
                                                 "could not be read:"),
                                  error.split(QLatin1Char('\n')));
    const QJsonObject document = HostDocument::exportDocument(*state);
    // Compact for --json, as every command; otherwise indented for reading and diffing.
    if (args.json)
        printJson(document);
    else
        print(QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
    // The document's `unbound` names them too; a reader of a file may not look there.
    if (!args.json)
        for (const HostDocument::Unbound& machine : state->unbound)
            toStderr(QStringLiteral("bramblet-cli: note: ") +
                     shown(HostDocument::unboundText(machine)) + QLatin1Char('\n'));
    return kExitOk;
}

} // namespace CliCommands
