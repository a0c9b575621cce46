#pragma once

#include <QString>
#include <QStringList>

namespace SystemdUnit {

// The paths of a unit's RequiresMountsFor= lines, unquoted as systemd reads them:
// what an installed unit waits for.
QStringList requiredMounts(const QString& unitText);

} // namespace SystemdUnit
