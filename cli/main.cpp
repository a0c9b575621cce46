// SPDX-License-Identifier: GPL-3.0-or-later

// bramblet-cli: the window's operations for headless hosts and scripts.

#include "cli/Arguments.h"
#include "cli/CommandSupport.h"
#include "cli/CommandTable.h"
#include "host/HostProfile.h"
#include "support/AppInfo.h"
#include "support/SystemPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace CliOutput;
using CliSupport::usageError;

int main(int argc, char* argv[]) {
    claimStandardOutput();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bramblet-cli"));

    QString parseError;
    // mid(1) drops the program's own name; commandOptions() gives the options the parser accepts.
    const auto args =
        parseArguments(QCoreApplication::arguments().mid(1), commandOptions(), parseError);
    if (!args)
        return usageError(parseError);
    // From here on, errors follow --json; a parse failure above is reported before this is known.
    setJsonErrors(args->json);
    // Help comes before version and before any command runs: "vms --help" prints the help of vms
    // and runs nothing, "--help" alone prints the general usage.
    if (args->help) {
        // "COMMAND --help" is that command's help.
        if (args->positional.isEmpty()) {
            print(usageText());
            return kExitOk;
        }
        const CliCommand* command = findCommand(args->positional.first());
        if (!command)
            return usageError(QStringLiteral("unknown command ") +
                              CliSupport::quoted(args->positional.first()));
        print(commandHelpText(*command));
        return kExitOk;
    }
    if (args->version) {
        // The one version the build gives the window's About pane too.
        print(QStringLiteral("bramblet-cli ") + appVersionName() + QLatin1Char('\n') +
              appLicenceNotice());
        return kExitOk;
    }
    if (args->positional.isEmpty())
        return usageError(QStringLiteral("no command given"));

    const QString name = args->positional.first();
    const CliCommand* command = findCommand(name);
    if (!command)
        return usageError(QStringLiteral("unknown command '") + name + QLatin1Char('\''));
    // Each option given must be one this command takes: "--delay" given to "status" is a usage
    // error, not ignored.
    for (const QString& option : args->optionsGiven)
        if (!takesOption(*command, option))
            return usageError(QStringLiteral("option '--") + option +
                              QStringLiteral("' does not apply to '") + name + QLatin1Char('\''));

    // --host is applied through Host::select, which also sets BRAMBLET_HOST for child processes;
    // without it, a BRAMBLET_HOST naming no profile stops the program here instead of quietly
    // falling back.
    if (args->host) {
        if (!Host::select(*args->host))
            return usageError(QStringLiteral("unknown host '%1' (%2)")
                                  .arg(*args->host, Host::names().join(QStringLiteral(" or "))));
    } else if (const QString hostError = Host::environmentError(); !hostError.isEmpty()) {
        return usageError(hostError);
    }
    if (args->root) {
        // A root that is not a folder is a plain failure (kExitFailed), not a usage error; a valid
        // one is stored as an absolute path.
        if (args->root->isEmpty() || !QFileInfo(*args->root).isDir()) {
            error(QStringLiteral("sandbox root '") + *args->root +
                  QStringLiteral("' is not a folder"));
            return kExitFailed;
        }
        SystemPaths::setSandboxRoot(QDir(*args->root).absolutePath());
    }
    // An empty --settings is a usage error; otherwise the file name is made absolute before it
    // goes into the environment.
    if (args->settings) {
        if (args->settings->isEmpty())
            return usageError(QStringLiteral("--settings needs a file name"));
        // Set in the environment so the settings store, and anything started from here, sees it.
        qputenv("BRAMBLET_SETTINGS", QFileInfo(*args->settings).absoluteFilePath().toLocal8Bit());
    }
    // The command's own return value is the process exit code.
    return command->run(*args);
}
