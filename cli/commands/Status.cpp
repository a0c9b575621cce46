// SPDX-License-Identifier: GPL-3.0-or-later

// bramblet-cli status: the host profile and which installed files are present.
#include "autostart/AutostartConfig.h"
#include "cli/CommandSupport.h"
#include "host/HostProfile.h"
#include "support/SystemPaths.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace CliOutput;
using namespace CliSupport;

namespace CliCommands {

int status(const CliArguments& args) {
    if (!operandsOf(args).isEmpty())
        return usageError(QStringLiteral("'status' takes no operands"));
    const AutostartConfig config;
    const bool installed = config.isInstalled();
    const HostProfile& host = Host::current();
    // Every file an install writes, the configuration file too: it marks no
    // install on Linux (it may be the administrator's own), yet the installed
    // service reads it.
    QJsonArray paths;
    QList<QStringList> rows;
    QStringList missing;
    for (const InstalledPiece& piece : host.installedPieces()) {
        if (piece.kind != InstalledPiece::Kind::File)
            continue;
        const QString path = SystemPaths::resolve(piece.path);
        const bool present = AutostartConfig::entryExists(path);
        if (!present)
            missing << path;
        paths.append(
            QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("present"), present}});
        rows << QStringList{present ? QStringLiteral("present") : QStringLiteral("missing"), path};
    }
    // Installed with a file missing is a problem, never "installed: yes".
    if (!installed)
        missing.clear();
    // Pieces the boot would run that are not this Bramblet's.
    const QStringList stale = installed ? host.stalePieces() : QStringList();
    // Where the service manager tells "installed" and "enabled" apart (systemd), both.
    const std::optional<bool> enabled = host.serviceEnabled();
    const bool tellsEnabled = host.hasEnabledState();
    if (args.json) {
        QJsonObject result{{QStringLiteral("host"), host.name()},
                           {QStringLiteral("installed"), installed},
                           {QStringLiteral("complete"), installed && missing.isEmpty()},
                           {QStringLiteral("missing"), QJsonArray::fromStringList(missing)},
                           {QStringLiteral("stale"), QJsonArray::fromStringList(stale)},
                           {QStringLiteral("paths"), paths}};
        if (tellsEnabled)
            result[QStringLiteral("enabled")] = enabled ? QJsonValue(*enabled) : QJsonValue();
        printJson(result);
        return kExitOk;
    }
    QString text = QStringLiteral("installed: %1\n")
                       .arg(!installed          ? QStringLiteral("no")
                            : missing.isEmpty() ? QStringLiteral("yes")
                                                : QStringLiteral("yes, but incomplete")) +
                   table(rows) + QStringLiteral("host: ") + host.name() + QLatin1Char('\n');
    if (tellsEnabled)
        text += QStringLiteral("enabled: %1 (%2)\n")
                    .arg(!enabled   ? QStringLiteral("unknown")
                         : *enabled ? QStringLiteral("yes")
                                    : QStringLiteral("no"),
                         host.serviceName());
    for (const QString& path : std::as_const(missing))
        text += QStringLiteral("problem: installed, but %1 is missing: install again "
                               "('bramblet-cli install')\n")
                    .arg(shown(path));
    for (const QString& piece : stale)
        text += QStringLiteral("problem: %1: install again ('bramblet-cli install')\n")
                    .arg(shown(piece));
    print(text);
    return kExitOk;
}

} // namespace CliCommands
