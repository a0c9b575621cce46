// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

// Builds the shell command lines that install and remove the boot service, so
// that every command names its tools and paths in the same way.
//
// On the real system a command reads as an administrator would type it: tools
// and system paths bare, a path holding a blank in double quotes. Inside a
// sandbox root every path is resolved beneath the root and, since the root may
// hold any character, inserted as one shell-quoted word.
namespace InstallCommand {

// A standard tool such as /bin/cp, or the sandbox's stand-in for it.
QString tool(const QString& absolutePath);

// A system location such as /etc/vbox, resolved through the sandbox root.
QString location(const QString& absolutePath);

// A path that is already resolved (a work file of this run).
QString resolvedPath(const QString& path);

// A file of the program's bundle, whose location the user chose: always quoted.
QString bundleFile(const QString& path);

// The tool followed by its argument words.
QString command(const QString& toolPath, const QStringList& words);

// `runasuser` running one command line as `user`.
QString asUser(const QString& runasuser, const QString& user, const QString& commandLine);

} // namespace InstallCommand
