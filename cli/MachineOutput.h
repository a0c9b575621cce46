// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "vbox/VMTables.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// One machine's autostart settings as `vms` and `set` print them.
namespace MachineOutput {

// "autostart on, delay 7, stop type savestate": the stop type only for a
// machine that starts at boot, and only when VirtualBox reports it.
QString settingsText(const vm_attrib& record);

// VirtualBox prints the settings file quoted and escaped; shown as the path.
QString settingsFile(const vm_attrib& record);

// The machine as a JSON object; its settings null when it could not be read.
QJsonObject json(const QString& name, const QString& uuid, const std::optional<vm_attrib>& record);

} // namespace MachineOutput
