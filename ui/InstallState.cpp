// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/InstallState.h"

#include "autostart/AutostartConfig.h"
#include "autostart/BootPolicy.h"
#include "support/AppInfo.h"
#include "support/SystemPaths.h"

#include <QFile>

namespace {

// Far larger than any configuration Bramblet writes: a bigger file is not its.
constexpr qint64 kMaxConfigBytes = 1024 * 1024;

// Reads the installed configuration, up to kMaxConfigBytes, and parses it. It is true only when
// the file is read, it parses, and its decisions are the same as the stored policy's, so any
// failure counts as out of date.
bool configMatchesStored(const AutostartConfig& config) {
    const TrustedFile::Read text =
        TrustedFile::readRegular(SystemPaths::resolve(config.configFile()), kMaxConfigBytes);
    if (!text.ok())
        return false;
    QString error;
    const auto installed = BootPolicy::fromFile(text.data, error);
    return installed && installed->sameDecisions(BootPolicy::fromStored(config));
}

} // namespace

InstallState installState(const AutostartConfig& config) {
    bool any = false;
    bool all = true;
    // With two paths and only one present, any is true and all is false, which gives OutOfDate.
    // With no paths at all, any stays false, which gives NotInstalled.
    for (const QString& path : config.installedPaths()) {
        const bool present = AutostartConfig::entryExists(path);
        any = any || present;
        all = all && present;
    }
    if (!any)
        return InstallState::NotInstalled;
    // The configuration file is read only when every piece is present.
    return all && configMatchesStored(config) ? InstallState::Installed : InstallState::OutOfDate;
}

QString installStateText(InstallState state) {
    switch (state) {
    case InstallState::NotInstalled:
        return localized("Not installed");
    case InstallState::Installed:
        return localized("Installed");
    case InstallState::OutOfDate:
        return localized("Installed, out of date");
    }
    // Reached only for a value outside the enum. It gives empty text.
    return {};
}
