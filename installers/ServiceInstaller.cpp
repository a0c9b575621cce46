// SPDX-License-Identifier: GPL-3.0-or-later

#include "installers/ServiceInstaller.h"

#include "autostart/AutostartConfig.h"
#include "host/HostProfile.h"
#include "installers/InstallPlan.h"
#include "installers/PieceCheck.h"

// The installer is chosen by identity, not by value: only the very object that Host::macosHost()
// returns gets the macOS installer, and any other profile, even an equal copy of it, gets the
// Linux one.
const ServiceInstaller& ServiceInstaller::forHost(const HostProfile& host) {
    return &host == &Host::macosHost() ? Installers::macosInstaller()
                                       : Installers::linuxInstaller();
}

namespace BootService {

void install(const AutostartConfig& config, const QSet<QString>& volumes, bool startVMs,
             int machineCount, const QList<QStringList>& stopTypesPerUser) {
    // The request carries only values, so the host's installer needs nothing from the
    // configuration or plan objects themselves.
    ServiceRequest request;
    request.configText = config.renderConfig();
    request.volumes = QStringList(volumes.begin(), volumes.end());
    // A QSet has no order, so the volumes are sorted to make the same set always give the same
    // request and the same rendered files.
    request.volumes.sort();
    request.machineCount = machineCount;
    request.stopTypesPerUser = stopTypesPerUser;
    request.startVMs = startVMs;
    ServiceInstaller::forHost(Host::current()).install(request);
    // What counts is what is there afterwards, whichever commands failed.
    PieceCheck::checkInstalled();
}

void installPlanned(const AutostartConfig& config, const InstallPlan& plan, bool startVMs) {
    // The machine count adds the plan's held-back entries to its starting ones, so 3 starting and
    // 1 held back gives 4.
    install(config, QSet<QString>(plan.volumes.cbegin(), plan.volumes.cend()), startVMs,
            int(plan.starting.size() + plan.heldBack.size()), plan.stopTypesPerUser);
}

// Unlike install, removal is followed by no piece check.
void uninstall() {
    ServiceInstaller::forHost(Host::current()).uninstall();
}

} // namespace BootService
