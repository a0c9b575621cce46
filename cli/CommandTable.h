// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "cli/Arguments.h"

#include <QList>
#include <QString>

// One command of bramblet-cli. Adding a command: its handler in a file of
// its own under cli/commands/, and one row in the table (CommandTable.cpp).
struct CliCommand {
    const char* name;
    // Takes the parsed command line (the command's operands are
    // args.positional after the command word) and returns the process's exit
    // status, having printed its result or one error line.
    int (*run)(const CliArguments& args);
    QList<CliOption> options; // besides the ones every command takes
    const char* usage;        // its lines of the help's "Commands:" section
    // Left out of the help: a command for the shell's completion, not for people.
    bool hidden = false;
};

// Every command, in the order the help lists them.
const QList<CliCommand>& cliCommands();

// The command of that name, or null.
const CliCommand* findCommand(const QString& name);

// The commands' own options, each name once, for the parser.
QList<CliOption> commandOptions();

// Whether the command takes the option (its own or one every command takes).
bool takesOption(const CliCommand& command, const QString& option);

// The text --help prints.
QString usageText();
// The text "COMMAND --help" and "help COMMAND" print: the command's usage,
// its own options and the ones every command takes.
QString commandHelpText(const CliCommand& command);
