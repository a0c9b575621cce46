// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <optional>

// What decides whether one machine set to start at boot will start.
struct MachineBootFacts {
    QString user;
    QString machine;
    // Not empty: VirtualBox could not be read for the user (its error text).
    QString readError;
    // False: VirtualBox cannot read the machine's settings file.
    bool accessible = true;
    // The mount point of the volume holding its settings file, if found.
    std::optional<QString> volume;
    // Its stop type as VirtualBox reports it; empty where it reports none.
    QString stopType{};
};
