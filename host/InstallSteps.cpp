/*
 * Shared install helpers: the process id as decimal text, and a three-step privileged replacement
 * that removes any installed file, moves the written one into its place, then gives it the owner.
 */
#include "host/InstallSteps.h"

#include "autostart/InstallCommand.h"
#include "privileged/Authorise.h"

#include <QCoreApplication>

using InstallCommand::command;
using InstallCommand::location;

namespace InstallSteps {

QString processId() {
    return QString::number(QCoreApplication::applicationPid());
}

void moveIntoPlace(const QString& written, const QString& installed, const QString& owner,
                   const QString& chownTool) {
    // With -f, a missing installed file is no error, so a first install runs the same steps as a
    // replacement.
    runPrivileged(command(QStringLiteral("/bin/rm"), {QStringLiteral("-f"), location(installed)}));
    runPrivileged(command(QStringLiteral("/bin/mv"),
                          {InstallCommand::resolvedPath(written), location(installed)}));
    runPrivileged(command(chownTool, {owner, location(installed)}));
}

} // namespace InstallSteps
