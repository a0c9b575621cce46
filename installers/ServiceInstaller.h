// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class AutostartConfig;
class HostProfile;
struct InstallPlan;

// What the program decided and hands to the host's installer to put in place.
struct ServiceRequest {
    QString configText;   // the rendered autostart configuration file
    QStringList volumes;  // mount points holding the machines to start, sorted
    int machineCount = 1; // machines set to start at boot
    // The stop types of each user's machines set to start (empty: one user
    // with machineCount machines of unknown type); they bound the stop's time.
    QList<QStringList> stopTypesPerUser;
    bool startVMs = false;
};

// Puts the boot service of one host in place, or removes it: the files the
// host profile describes and the service manager's commands, each change one
// privileged shell command. One file per host: MacOSInstaller.cpp and
// LinuxInstaller.cpp.
class ServiceInstaller {
public:
    virtual ~ServiceInstaller() = default;
    virtual void install(const ServiceRequest& request) const = 0;
    // Removes what install put in place.
    virtual void uninstall() const = 0;

    // The installer for that host profile.
    static const ServiceInstaller& forHost(const HostProfile& host);
};

namespace Installers {
const ServiceInstaller& macosInstaller();
const ServiceInstaller& linuxInstaller();
} // namespace Installers

// Installing and removing the boot service for the current host profile.
namespace BootService {

// Renders the policy and puts the service in place, then checks every piece
// it left. `machineCount`: the machines set to start at boot, which bounds how
// long stopping them at shutdown may take.
// `stopTypesPerUser`, when given, the stop types of each user's machines.
void install(const AutostartConfig& config, const QSet<QString>& volumes, bool startVMs,
             int machineCount = 1, const QList<QStringList>& stopTypesPerUser = {});
// Installs as the install plan says: its volumes and its machines' stop types.
void installPlanned(const AutostartConfig& config, const InstallPlan& plan, bool startVMs);
void uninstall();

} // namespace BootService
