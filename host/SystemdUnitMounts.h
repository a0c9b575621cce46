// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

namespace SystemdUnit {

// The mount points an installed unit waits for (its After= lines naming mount
// units), unescaped.
QStringList waitedMounts(const QString& unitText);

// Why the unit cannot wait for this mount point, in words for the
// administrator; empty when it can. A path that is not absolute, has "." or
// ".." parts, was not UTF-8 (read with U+FFFD in place of its bytes: naming
// it would wait for another path), or whose unit name would pass systemd's
// 255 characters.
QString mountUnitProblem(const QString& path);

// The name of the mount unit of a mount point, escaped as systemd-escape
// --path --suffix=mount does (control characters as \xNN, as systemd names
// such a mount itself); empty when mountUnitProblem names a problem.
QString mountUnit(const QString& path);

} // namespace SystemdUnit
