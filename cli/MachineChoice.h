// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "vbox/VMTables.h"

#include <QString>

// The machine a command line names, by its name or by its UUID.
struct MachineChoice {
    QString name;
    QString uuid;
    // Set when the word names no machine, or more than one (then nothing is chosen).
    QString error;
};

// Picks the user's listed machine that `word` names. A UUID (any letter case)
// names its one machine; a name must be held by exactly one machine, else the
// error lists the UUIDs to choose from. A word that is one machine's UUID and
// another machine's name is refused: the administrator may mean either.
MachineChoice chooseMachine(const VMTables::Listing& listing, const QString& user,
                            const QString& word);
