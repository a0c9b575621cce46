// SPDX-License-Identifier: GPL-3.0-or-later
// Puts the Linux host's boot service in place as a systemd unit, through the
// privileged helper's install and uninstall operations (tools/admin).

#include "autostart/AutostartConfig.h"
#include "host/HostProfile.h"
#include "installers/ServiceInstaller.h"
#include "privileged/Authorise.h"
#include "privileged/StepReport.h"

#include <QFileInfo>

#include <algorithm>

namespace {

class LinuxInstaller final : public ServiceInstaller {
public:
    void install(const ServiceRequest& request) const override;
    void uninstall() const override;
};

// What the helper said, line by line: a configuration kept aside is a note,
// anything else of a failed run is the failure's text.
void reportHelper(const QString& step, const ToolOutcome& run) {
    const QStringList lines = run.errorOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        if (line.contains(QStringLiteral("was not written by Bramblet")))
            StepReport::note(line);
    if (run.succeeded())
        return;
    QStringList rest;
    for (const QString& line : lines)
        if (!line.contains(QStringLiteral("was not written by Bramblet")))
            rest << line;
    ToolOutcome shown = run;
    shown.errorOutput = rest.join(QLatin1Char('\n'));
    StepReport::fail(step, shown.started ? shown.failure() : run.notRunReason);
}

void LinuxInstaller::install(const ServiceRequest& request) const {
    StepReport::beginStep(QStringLiteral("Install the VBoxAutostart systemd unit, its scripts and "
                                         "the configuration file"));
    // The helper writes every file from its own bundle and the arguments, and
    // puts everything back when a step fails: the unit is enabled only when
    // all of it is in place.
    QStringList arguments{QStringLiteral("install"), QString::number(request.machineCount)};
    if (request.startVMs)
        arguments << QStringLiteral("--start");
    for (const QString& volume : request.volumes)
        arguments << QStringLiteral("--volume") << volume;
    for (const QStringList& types : request.stopTypesPerUser)
        arguments << QStringLiteral("--stop-types") << types.join(QLatin1Char(','));
    const ToolOutcome run = runAdminOperation(arguments, request.configText.toUtf8());
    reportHelper(QStringLiteral("bramblet-admin install"), run);
}

void LinuxInstaller::uninstall() const {
    StepReport::beginStep(QStringLiteral("Uninstall VBoxAutostart configuration files"));
    const QStringList paths = Host::linuxHost().installedPaths();
    if (std::none_of(paths.cbegin(), paths.cend(), AutostartConfig::entryExists))
        return;
    // Disabled only: stopping the unit now would shut the running machines down.
    const ToolOutcome run = runAdminOperation({QStringLiteral("uninstall")});
    for (const QString& line : run.errorOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.contains(QStringLiteral("was not written by Bramblet")))
            StepReport::note(line);
    if (!run.succeeded())
        StepReport::fail(QStringLiteral("bramblet-admin uninstall"),
                         run.started ? run.failure() : run.notRunReason);
}

} // namespace

namespace Installers {

const ServiceInstaller& linuxInstaller() {
    static const LinuxInstaller installer;
    return installer;
}

} // namespace Installers
