// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The command line of the bramblet program:
//   --host NAME       host profile, macos or linux (the same as BRAMBLET_HOST)
//   --root DIR        sandbox root (the same as BRAMBLET_ROOT)
//   --settings FILE   settings file (the same as BRAMBLET_SETTINGS)
//   --print-bundle    print where the program finds its files, and exit
//   --help, --version
struct StartupOptions {
    QString host;
    QString root;
    QString settings;
    bool printBundle = false;
    bool help = false;
    bool version = false;

    // The options, or nothing with `error` set when the command line is wrong.
    static std::optional<StartupOptions> parse(const QStringList& arguments, QString* error);
    static QString usage();

    // Makes --host, --root and --settings take effect for this process and its children.
    void apply() const;
};

// Where the program finds its bundle files, one "name: path" line each
// ("(missing)" for an absent one), for --print-bundle.
QString bundleReport();
