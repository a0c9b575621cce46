// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "autostart/AutostartConfig.h"
#include "autostart/StartVerdict.h"
#include "vbox/VMTables.h"

#include <QList>

// One machine set to start that the boot service will not start, and why.
struct HeldBack {
    MachineBootFacts facts;
    StartVerdict verdict;

    // "Web Server (alice): user alice is denied by their entry"
    QString text() const;
};

// What the next boot will do with the gathered machines set to start once the
// stored policy is installed with the gathered volumes, as willStart decides it.
struct InstallOutlook {
    QList<MachineBootFacts> starting; // in the gathering's order
    QList<HeldBack> heldBack;

    static InstallOutlook of(const AutostartConfig& config, const AutostartGathering& gathered);

    // "No machine will start at boot: ..." with the users the policy refuses
    // who have machines set to start; empty when a machine will start.
    QString nothingToStart() const;
};
