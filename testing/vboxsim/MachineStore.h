// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Machine.h"

#include <QList>
#include <QLockFile>
#include <QString>
#include <memory>
#include <optional>

// One user's registered machines, kept as JSON in the state folder:
// $VBOXSIM_HOME when set, otherwise $HOME/.vboxsim. Whoever runs the simulator
// therefore sees their own machines, as with VirtualBox.
class MachineStore {
public:
    static QString stateFolder();
    // The name VBoxSVC runs as (RTProcQueryUsernameA): $VBOXSIM_USER when set
    // (the sandbox's runasuser stand-in names the user it switched to),
    // otherwise the effective user's.
    static QString userName();
    static QString registryFile();

    // Reads the registry; a missing registry is an empty one. False (with a
    // message on standard error) when the registry cannot be read.
    bool load();

    // Takes the store's lock so that a read-change-write is not interleaved with
    // another simulator process, then reads. Held until the store is destroyed.
    bool loadForChange();

    // Writes the registry atomically. False (with a message) on failure.
    bool save() const;

    // The machine addressed the way VirtualBox resolves a machine argument: a
    // UUID (with or without braces), else a name, else a settings file path.
    Machine* find(const QString& nameOrUuid);

    QList<Machine> machines;

private:
    std::unique_ptr<QLockFile> m_lock;
};

// The UUID in VirtualBox's canonical form (lower case, no braces) when the text
// is one, with or without braces.
std::optional<QString> parseUuid(const QString& text);

// The machine name made fit for a file name the way VirtualBox does it.
QString sanitisedFileName(const QString& name);
