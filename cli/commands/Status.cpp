// bramblet-cli status: the host profile and which installed files are present.
#include "autostart/AutostartConfig.h"
#include "cli/CommandSupport.h"
#include "host/HostProfile.h"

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
    QJsonArray paths;
    QList<QStringList> rows;
    for (const QString& path : config.installedPaths()) {
        const bool present = AutostartConfig::entryExists(path);
        paths.append(
            QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("present"), present}});
        rows << QStringList{present ? QStringLiteral("present") : QStringLiteral("missing"), path};
    }
    // Where the service manager tells "installed" and "enabled" apart (systemd), both.
    const HostProfile& host = Host::current();
    const std::optional<bool> enabled = host.serviceEnabled();
    const bool tellsEnabled = host.hasEnabledState();
    if (args.json) {
        QJsonObject result{{QStringLiteral("host"), host.name()},
                           {QStringLiteral("installed"), installed},
                           {QStringLiteral("paths"), paths}};
        if (tellsEnabled)
            result[QStringLiteral("enabled")] = enabled ? QJsonValue(*enabled) : QJsonValue();
        printJson(result);
        return kExitOk;
    }
    QString text = QStringLiteral("installed: %1\n")
                       .arg(installed ? QStringLiteral("yes") : QStringLiteral("no")) +
                   table(rows) + QStringLiteral("host: ") + host.name() + QLatin1Char('\n');
    if (tellsEnabled)
        text += QStringLiteral("enabled: %1 (%2)\n")
                    .arg(!enabled   ? QStringLiteral("unknown")
                         : *enabled ? QStringLiteral("yes")
                                    : QStringLiteral("no"),
                         host.serviceName());
    print(text);
    return kExitOk;
}

} // namespace CliCommands
