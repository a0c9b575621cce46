// SPDX-License-Identifier: GPL-3.0-or-later

#include "privileged/InstallCommand.h"

#include "support/Shell.h"
#include "support/SystemPaths.h"

namespace {

// True only for non-empty text made wholly of ASCII letters, digits and the characters / . _ - + :
// , @ %, which can stand bare as one shell word; empty text gives false.
bool isPlainWord(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                           (u >= '0' && u <= '9') || QStringLiteral("/._-+:,@%").contains(c);
        if (!plain)
            return false;
    }
    return !text.isEmpty();
}

// False when the text holds a double quote, dollar, backquote, backslash, exclamation mark or
// newline; empty text gives true.
bool fitsDoubleQuotes(const QString& text) {
    for (const QChar c : text)
        if (QStringLiteral("\"$`\\!\n").contains(c))
            return false;
    return true;
}

// One shell word for a text that names a path or a whole command line.
QString word(const QString& text) {
    // Inside a sandbox the text is always shell-quoted, whatever characters it holds.
    if (SystemPaths::isSandboxed())
        return shellQuoted(text);
    // For example /etc/vbox stays bare, "/Volumes/My Disk" fails here for its blank but fits
    // double quotes, and a path holding $ falls through to shellQuoted.
    if (isPlainWord(text))
        return text;
    if (fitsDoubleQuotes(text))
        return QLatin1Char('"') + text + QLatin1Char('"');
    return shellQuoted(text);
}

} // namespace

namespace InstallCommand {

// Left bare only when SystemPaths::tool returns the path unchanged; any other resolved path is
// quoted.
QString tool(const QString& absolutePath) {
    const QString resolved = SystemPaths::tool(absolutePath);
    return resolved == absolutePath ? absolutePath : shellQuoted(resolved);
}

QString location(const QString& absolutePath) {
    return word(SystemPaths::resolve(absolutePath));
}

QString resolvedPath(const QString& path) {
    return word(path);
}

QString bundleFile(const QString& path) {
    return shellQuoted(path);
}

// The words are joined without quoting, so each must already be a shell word.
QString command(const QString& toolPath, const QStringList& words) {
    return QStringList{tool(toolPath), words.join(QLatin1Char(' '))}.join(QLatin1Char(' '));
}

QString asUser(const QString& runasuser, const QString& user, const QString& commandLine) {
    // The command line is one argument; runasuser hands it to a shell of its own.
    const QString argument = SystemPaths::isSandboxed() || !fitsDoubleQuotes(commandLine)
                                 ? shellQuoted(commandLine)
                                 : QLatin1Char('"') + commandLine + QLatin1Char('"');
    // A user name with any character outside the plain set is shell-quoted.
    const QString name = isPlainWord(user) ? user : shellQuoted(user);
    return bundleFile(runasuser) + QLatin1Char(' ') + name + QLatin1Char(' ') + argument;
}

} // namespace InstallCommand
