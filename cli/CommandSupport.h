// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Arguments.h"
#include "cli/Output.h"
#include "vbox/VMTables.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the commands share: their operands, how they fail, how outside text is
// shown, and the checks several of them make first.
namespace CliSupport {

// The command's operands: the words after the command word.
QStringList operandsOf(const CliArguments& args);

// A usage error: the message with a pointer to the help; returns kExitUsage.
int usageError(const QString& message);
// A failure: the message on standard error; returns kExitFailed.
int failure(const QString& message);
// One failure with its details: a line each, or one JSON object holding all.
int failureWithDetails(const QString& headline, const QStringList& details);

// Asks the question on the terminal with "[y/N]": true for y or yes. False
// when declined (or at the end of input), nothing when standard input is no
// terminal to ask on.
std::optional<bool> askOnTerminal(const QString& question);
// Asks unless --yes was given: nothing when the command may go ahead, else
// the exit status after saying why not (declined, or no terminal to ask on).
std::optional<int> confirmUnlessYes(const CliArguments& args, const QString& question);

// Outside text (names, paths, VirtualBox's words) as the terminal may show it.
QString shown(const QString& text);
// The same in single quotes.
QString quoted(const QString& text);
// The items shown and joined with ", ".
QString shownList(const QStringList& items);
// Columns padded to their widest cell; the last column is not padded. Every
// cell is shown with its control characters made visible.
QString table(QList<QStringList> rows);
QJsonArray toJson(const QStringList& list);

QString onOff(bool value);
QString allowDeny(bool value);

// The command log, which failures point to.
QString commandLog();

// Nothing when VirtualBox is where the host profile looks, else the exit
// status after saying where it looked.
std::optional<int> checkVirtualBox();
// Only the users the window's pop-up offers can be worked on. Nothing when
// the user is one of them, else the exit status after the error was printed
// (the users could not be read, or the user is not among them).
std::optional<int> checkUser(const QString& user);

// The user's machines as VirtualBox lists them, once VirtualBox and the user
// have been checked. `refused` holds the exit status when something failed
// (and was reported); a listing that failed is an error, never a user without
// machines.
struct UserMachines {
    VMTables::Listing listing;
    std::optional<int> refused;
};
UserMachines listMachinesOf(const QString& user);

// Names, on standard error, the users the configuration file leaves out.
void noteUnreadableUsers(const QStringList& users);

} // namespace CliSupport
