// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "autostart/StopBudget.h"
#include "host/SystemdUnitMounts.h"

#include <QList>
#include <QString>
#include <QStringList>

// The host's own part of the packaged systemd unit that starts the machines set
// to start at boot and stops them at shutdown (its drop-in: the volumes to wait
// for, the stop time, VirtualBox's paths), rendered as text with no side effects.
struct SystemdUnitInput {
    QString startScript;   // absolute path of the installed start script
    QString vboxAutostart; // absolute path of VirtualBox's VBoxAutostart
    QString vboxManage;    // absolute path of VBoxManage (saves what a stop left running)
    QString configFile;    // absolute path of the autostart configuration
    QStringList volumes;   // mount points holding the machines
    int machineCount = 1;  // machines set to start at boot
    // The stop types of each user's machines set to start; when empty, one
    // user with machineCount machines of unknown type.
    QList<QStringList> stopTypesPerUser;
};

namespace SystemdUnit {

// How long the unit's stop may take (see StopBudget).
StopBudget::Budget stopBudget(const SystemdUnitInput& input);

// One word of an ExecStart=/ExecStop= line: bare when plain, otherwise in double
// quotes with the escapes systemd undoes ("%" and "$" doubled as well).
QString execWord(const QString& value);

// The drop-in's text.
QString render(const SystemdUnitInput& input);

} // namespace SystemdUnit
