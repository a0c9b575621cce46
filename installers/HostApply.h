// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "installers/HostDocument.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace HostDocument {

// What carrying out a plan came to.
struct ApplyOutcome {
    QList<Change> done; // in the plan's order, up to the first failure
    // Empty when every change was made; else the plain sentence, with
    // VirtualBox's or the failed steps' lines in `details`.
    QString error;
    QStringList details;
    QStringList notes; // told although nothing failed (a database path set, a file kept)
    // With a service install: the install plan it was made by.
    std::optional<QJsonObject> install;
};

// Makes the plan's changes through the paths `policy`, `set` and `install`
// take: the stored policy saved with administrator rights, one modifyvm per
// machine (read back), the boot service installed for a fresh gathering. Stops
// at the first failure.
ApplyOutcome applyPlan(const HostState& state, const Plan& plan);

} // namespace HostDocument
