#pragma once

#include <QString>
#include <QStringList>

namespace SystemdUnit {

// The mount points an installed unit waits for (its After= lines naming mount
// units), unescaped.
QStringList waitedMounts(const QString& unitText);

} // namespace SystemdUnit
