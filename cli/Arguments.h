// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// One option of the command line. A name means the same in every command
// that takes it.
struct CliOption {
    const char* name; // the long name, without "--"
    char shortName;   // the one-letter form ("-y"), 0 for none
    bool takesValue;  // "--opt VALUE" or "--opt=VALUE"
    const char* help; // its lines of the help's "Options:" section; null: told with another
};

// The command line of bramblet-cli, taken apart but not yet checked against
// what the chosen command accepts.
struct CliArguments {
    QStringList positional;   // the command and its operands
    QStringList optionsGiven; // long names of the options given, for the applicability check
    // Every option as given, in order, with its value (empty for one that takes none).
    QList<std::pair<QString, QString>> given;

    // The options every command takes.
    bool json = false;
    bool help = false;
    bool version = false;
    std::optional<QString> root;
    std::optional<QString> settings;
    std::optional<QString> host; // host profile, checked by main

    // A command's own options, checked by the command.
    bool has(const char* name) const;
    // The value given last; nothing when the option was not given.
    std::optional<QString> value(const char* name) const;
    // Which of the options was given last; empty when none was.
    QString lastOf(const QStringList& names) const;
};

// The options every command takes, in the order the help lists them: those
// before the commands' own options, then those after.
const QList<CliOption>& commonOptionsFirst();
const QList<CliOption>& commonOptionsLast();

// Parses the arguments after the program name, knowing the commands' own
// options besides the common ones. Options may stand anywhere; "--" ends them.
// Both "--opt VALUE" and "--opt=VALUE" are accepted. On a usage error,
// returns nothing and sets `error`.
std::optional<CliArguments> parseArguments(const QStringList& arguments,
                                           const QList<CliOption>& commandOptions, QString& error);
