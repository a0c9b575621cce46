// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "autostart/BootPolicy.h"
#include "vbox/MachineBootFacts.h"

#include <QSet>
#include <QString>
#include <optional>

// What the boot service will work from: whether it is installed, the policy
// VBoxAutostart reads (none when it refuses the file), the volume list, and
// whether the service manager will run it at boot.
struct BootSetup {
    bool installed = true;
    std::optional<BootPolicy> policy;
    QSet<QString> volumes;
    bool enabled = true;
    // A file or folder the boot runs as root that others can write, and who:
    // what boots is then not the service installed. Empty when none.
    QString unsafePath{};
    QString unsafeFor{};
    // Installed, but without its configuration file: the boot reads none and
    // starts no machine.
    bool configMissing = false;

    // What installing now, with these volumes, would set up: the volumes the
    // host's service cannot wait for are left out of it.
    static BootSetup fromStored(const AutostartConfig& config, const QSet<QString>& volumes);
};

// Why a machine set to start at boot will not start (None: it will).
enum class StartBlock {
    None,
    NotInstalled,         // the boot service is not (completely) installed
    NotEnabled,           // installed, but the service manager will not run it at boot
    BootFilesWritable,    // what the boot runs as root can be changed by others
    ConfigMissing,        // installed, but its configuration file is not there
    ConfigRefused,        // VBoxAutostart refuses the configuration file
    VirtualBoxUnreadable, // VirtualBox could not be read for the user
    MachineInaccessible,  // VirtualBox cannot read the machine's settings
    OtherInaccessible,    // another machine of the user is inaccessible: none of theirs start
    UserDenied,           // the user's entry denies it
    UserDeniedByDefault,  // no entry, and the default policy is deny
    UserNameUnwritable,   // the entry allows, but its name cannot be in the file
    UserEntryRefused,     // VBoxAutostart refuses the user's entry when the user runs it
    UserNameUnsafe,       // the start script cannot carry the user's name, and leaves them out
    VolumeUnwaitable,     // the service's files cannot name the machine's volume
    VolumeNotListed,      // the start script does not wait for the machine's volume
};

struct StartVerdict {
    StartVerdict(StartBlock why = StartBlock::None, QString message = {})
        : block(why), detail(std::move(message)) {}

    StartBlock block = StartBlock::None;
    QString detail; // VirtualBox's message, where it gives one
    bool willStart() const { return block == StartBlock::None; }
    // With BootFilesWritable: which file or folder, and by whom.
    QString unsafePath{};
    QString unsafeFor{};
    // With VolumeUnwaitable: why the volume cannot be named.
    QString volumeProblem{};
    // "will start", or "will not start (<why>)" for the given facts.
    QString text(const MachineBootFacts& facts) const;
    // Why it will not start; empty when it will.
    QString reason(const MachineBootFacts& facts) const;
    // What the administrator can do about it; empty when it will start.
    QString hint(const MachineBootFacts& facts) const;
};

// The one rule for whether VirtualBox's autostart service will start a machine
// that is set to start at boot, given what it will work from. The root volume
// is always mounted, so it need not be listed.
StartVerdict willStart(const BootSetup& setup, const MachineBootFacts& facts);
// The same for a machine of a user who may have an inaccessible machine:
// VBoxAutostart then starts none of that user's machines.
StartVerdict willStart(const BootSetup& setup, const MachineBootFacts& facts,
                       bool userHasInaccessible);
