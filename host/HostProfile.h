// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// What the host the program runs on looks like: where VirtualBox's tools are,
// which files make up the boot service and who owns them, and what the service
// manager says of it. The rest of the program asks the current profile and
// never which system it is on. One file per profile: MacOSHost.cpp and
// LinuxHost.cpp; what puts the service in place is in installers/.

// One installed piece of the boot service, described as data so that what an
// install leaves behind can be checked the same way on every host.
struct InstalledPiece {
    enum class Kind { Folder, File };

    QString path; // the system path (SystemPaths::resolve gives the sandboxed one)
    Kind kind = Kind::File;
    QString owner;
    QString group; // empty: any group

    std::optional<uint> mode;   // permission bits set by the install; nothing: left as made
    uint requiredBits = 0;      // bits the install adds without setting the whole mode
    bool marksInstalled = true; // one of the pieces whose presence means "installed"
    bool ownFolder = false;     // a folder only the install fills: anything else in it is extra
};

class HostProfile {
public:
    virtual ~HostProfile() = default;

    // "macos" or "linux".
    virtual QString name() const = 0;

    // The places VBoxManage may be, as system paths, in the order they are tried.
    virtual QStringList vboxManageCandidates() const = 0;
    // VirtualBox's autostart service program, as a system path.
    virtual QString vboxAutostartPath() const = 0;

    // Why VirtualBox's files here cannot be believed: the first of the files
    // that choose which VirtualBox programs run (a configuration naming their
    // folder, the folder, the programs) that is not root's alone, named with
    // its owner; empty when all are. Nothing of VirtualBox is used while it
    // says something.
    virtual QString trustProblem() const { return {}; }

    // The service's name as the host's service manager knows it.
    virtual QString serviceName() const = 0;
    // Every piece an install puts in place, in the order it is tested for presence.
    virtual QList<InstalledPiece> installedPieces() const = 0;
    // Whether the service manager tells "installed" and "enabled" apart (systemd
    // does; launchd starts whatever property list is in place).
    virtual bool hasEnabledState() const { return false; }
    // Whether the service manager will start the service at boot: with an
    // enabled state, that state; otherwise whether the pieces that mark it
    // installed are all there. Nothing when it cannot tell.
    virtual std::optional<bool> serviceEnabled() const;
    // The mount points the installed service waits for before it starts the
    // machines, as its installed files name them; empty when none are named or
    // the files are missing.
    virtual QSet<QString> installedVolumes() const = 0;
    // Why the service cannot be made to wait for this mount point (its files
    // cannot name it); empty when it can.
    virtual QString volumeProblem(const QString& mountPoint) const = 0;
    // Each installed piece the boot runs that is not what this Bramblet would
    // install, as "PATH: why"; empty when every one is (or none is there).
    virtual QStringList stalePieces() const { return {}; }
    // One plain sentence when another autostart service would start the same
    // machines; empty otherwise.
    virtual QString sideBySideNote() const { return {}; }
    // Another enabled service that starts the same machines and that the
    // service manager will not run beside this one; empty when there is none.
    virtual QString conflictingService() const { return {}; }

    // Whether the not-installed alert lists the places looked at. The macOS
    // alert keeps its fixed text: VirtualBox.app is the one place there.
    virtual bool alertNamesPlaces() const { return true; }

    // The VBoxManage candidates, sandbox-resolved.
    QStringList vboxManagePlaces() const;
    // The first VBoxManage candidate that exists (sandbox-resolved), or the
    // first candidate when none does.
    QString vboxManagePath() const;
    bool hasVirtualBox() const;
    // The resolved paths of the pieces that mark the service as installed.
    QStringList installedPaths() const;
};

namespace Host {

// The profile in effect: the one chosen with select(), else BRAMBLET_HOST,
// else the one of the platform the program was built for.
const HostProfile& current();
// Chooses the profile by name for this process and its children (as
// BRAMBLET_HOST). False, changing nothing, for an unknown name. An empty name
// goes back to the default.
bool select(const QString& name);
// The profile of that name, or null.
const HostProfile* byName(const QString& name);
QStringList names();
// Checks BRAMBLET_HOST; empty text when it is unset or names a profile.
QString environmentError();

const HostProfile& macosHost();
const HostProfile& linuxHost();

} // namespace Host
