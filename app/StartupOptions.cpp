// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/StartupOptions.h"

#include "host/HostProfile.h"
#include "support/BundlePaths.h"
#include "support/Defaults.h"
#include "support/Log.h"
#include "support/SystemPaths.h"
#include "vbox/VBoxManage.h"

#include <QDir>

// Argument 0, the program name, is skipped. A repeated option overwrites the earlier value. The
// value lambda takes the next argument as the value, advancing i past it. A missing or empty next
// argument fails with "<option> needs a value", so "--root ''" is an error.
std::optional<StartupOptions> StartupOptions::parse(const QStringList& arguments, QString* error) {
    StartupOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        auto value = [&](QString& into) {
            if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty()) {
                *error = argument + QStringLiteral(" needs a value");
                return false;
            }
            into = arguments.at(++i);
            return true;
        };
        // Both "--host NAME" and "--host=NAME" are accepted. mid(7) drops the seven characters of
        // "--host=", as it does "--root=" below, while "--settings=" is eleven.
        if (argument == QLatin1String("--host") || argument.startsWith(QLatin1String("--host="))) {
            if (argument.startsWith(QLatin1String("--host=")))
                options.host = argument.mid(7);
            else if (!value(options.host))
                return std::nullopt;
            // The name is checked at once, so an unknown host fails before later arguments are
            // read. The error lists the known names joined by " or ".
            if (!Host::byName(options.host)) {
                *error = QStringLiteral("unknown host '%1' (%2)")
                             .arg(options.host, Host::names().join(QStringLiteral(" or ")));
                return std::nullopt;
            }
        } else if (argument == QLatin1String("--root")) {
            if (!value(options.root))
                return std::nullopt;
        } else if (argument.startsWith(QLatin1String("--root="))) {
            options.root = argument.mid(7);
        } else if (argument == QLatin1String("--settings")) {
            if (!value(options.settings))
                return std::nullopt;
        } else if (argument.startsWith(QLatin1String("--settings="))) {
            options.settings = argument.mid(11);
        } else if (argument == QLatin1String("--print-bundle")) {
            options.printBundle = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            options.help = true;
        } else if (argument == QLatin1String("--version")) {
            options.version = true;
        } else {
            *error = QStringLiteral("unknown option: ") + argument;
            return std::nullopt;
        }
    }
    // The environment's host setting is checked only when no --host was given. A host on the
    // command line is never checked against it.
    if (options.host.isEmpty()) {
        if (const QString hostError = Host::environmentError(); !hostError.isEmpty()) {
            *error = hostError;
            return std::nullopt;
        }
    }
    return options;
}

QString StartupOptions::usage() {
    return QStringLiteral(
        "Usage: bramblet [--host macos|linux] [--root DIR] [--settings FILE] [--print-bundle]\n"
        "  --host NAME      the host's layout: macos or linux (as BRAMBLET_HOST)\n"
        "  --root DIR       resolve every system path beneath DIR (as BRAMBLET_ROOT)\n"
        "  --settings FILE  keep the settings in FILE (as BRAMBLET_SETTINGS)\n"
        "  --print-bundle   print where Bramblet finds its files, then exit\n"
        "  --version        print the version, then exit\n");
}

// Empty fields change nothing. The root and settings paths are made absolute against the current
// directory: "--root box" run from /tmp gives /tmp/box. The settings path reaches later code only
// through the environment variable.
void StartupOptions::apply() const {
    if (!host.isEmpty())
        Host::select(host);
    if (!root.isEmpty())
        SystemPaths::setSandboxRoot(QDir(root).absolutePath());
    if (!settings.isEmpty())
        qputenv("BRAMBLET_SETTINGS", QDir(settings).absolutePath().toLocal8Bit());
}

QString bundleReport() {
    // A missing optional path prints "(missing)" in place of a path.
    auto line = [](const QString& name, const std::optional<QString>& path) {
        return name + QStringLiteral(": ") + path.value_or(QStringLiteral("(missing)")) +
               QLatin1Char('\n');
    };
    QString report = QStringLiteral("bundle: ") + Path::bundleRoot() + QLatin1Char('\n');
    report += line(QStringLiteral("runasuser"), Path::executablePath(QStringLiteral("runasuser")));
    report +=
        line(QStringLiteral("vboxusers.sh"), Path::scriptPath(QStringLiteral("vboxusers.sh")));
    // These resources are looked up by full name, with an empty extension.
    for (const QString& resource :
         {QStringLiteral("org.virtualbox.vboxautostart.plist"),
          QStringLiteral("VBoxAutostartDarwin.sh"), QStringLiteral("translations")})
        report += line(resource, Path::resourcePath(resource, QString()));
    // The VBoxManage, settings and log paths are plain strings. They are printed as returned, with
    // no "(missing)" check.
    report += QStringLiteral("VBoxManage: ") + VBoxManage::toolPath() + QLatin1Char('\n');
    report += QStringLiteral("settings: ") + Defaults::settingsFile() + QLatin1Char('\n');
    report += QStringLiteral("logs: ") + Logger::logFolder() + QLatin1Char('\n');
    return report;
}
