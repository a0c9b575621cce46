#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The command line of bramblet-cli, taken apart but not yet checked against
// what the chosen command accepts.
struct CliArguments {
    QStringList positional;   // the command and its operands
    QStringList optionsGiven; // long names of the options given, for the applicability check

    bool json = false;
    bool help = false;
    bool version = false;
    bool yes = false;
    std::optional<QString> root;
    std::optional<QString> settings;
    std::optional<QString> host;         // host profile, checked by main
    std::optional<QString> autostart;    // "on" or "off", checked by `set`
    std::optional<QString> delay;        // checked by `set`
    std::optional<QString> stopType;     // checked by `set`
    std::optional<QString> startupDelay; // seconds or "default", checked by `policy user`
    std::optional<bool> startVMs;        // --start-vms / --no-start-vms
    bool lastBoot = false;               // doctor --last-boot
};

// Parses the arguments after the program name. Options may stand anywhere;
// "--" ends them. Both "--opt VALUE" and "--opt=VALUE" are accepted. On a
// usage error, returns nothing and sets `error`.
std::optional<CliArguments> parseArguments(const QStringList& arguments, QString& error);
