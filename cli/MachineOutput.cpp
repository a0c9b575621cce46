// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/MachineOutput.h"

#include "cli/CommandSupport.h"

#include <QJsonValue>

namespace MachineOutput {

// The delay is printed as a decimal number; a stop type reported for a machine not started at boot
// is left out.
QString settingsText(const vm_attrib& record) {
    QString text = QStringLiteral("autostart ") + CliSupport::onOff(record.autostart) +
                   QStringLiteral(", delay ") + QString::number(record.delay);
    if (record.autostart && !record.stopType.isEmpty())
        text += QStringLiteral(", stop type ") + record.stopType;
    return text;
}

QString settingsFile(const vm_attrib& record) {
    return settingsFilePath(record.cfg);
}

// Either way the object has the same seven keys: name, uuid and five settings, which are null when
// there is no record.
QJsonObject json(const QString& name, const QString& uuid, const std::optional<vm_attrib>& record) {
    QJsonObject machine{{QStringLiteral("name"), name}, {QStringLiteral("uuid"), uuid}};
    if (record) {
        machine[QStringLiteral("autostart")] = record->autostart;
        machine[QStringLiteral("delay")] = record->delay;
        machine[QStringLiteral("state")] = record->state;
        // The path as settingsFilePath derives it from the record's cfg.
        machine[QStringLiteral("settings_file")] = settingsFile(*record);
        // Null when VirtualBox does not report it.
        machine[QStringLiteral("stop_type")] =
            record->stopType.isEmpty() ? QJsonValue() : QJsonValue(record->stopType);
    } else {
        for (const char* key : {"autostart", "delay", "state", "settings_file", "stop_type"})
            machine[QLatin1String(key)] = QJsonValue::Null;
    }
    return machine;
}

} // namespace MachineOutput
