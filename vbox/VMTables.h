// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/ToolOutcome.h"
#include "vbox/MachineBootFacts.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// One machine's autostart attributes as VirtualBox reports them.
struct vm_attrib {
    bool autostart = false;
    qint64 delay = 0;
    QString cfg;   // settings file path as the tool prints it, in its double quotes
    QString state; // machine state word, e.g. "poweroff"
    // How the autostart service stops it (a word of StopType::all()); empty
    // when VirtualBox does not report it, as VirtualBox 7.0 and earlier don't.
    QString stopType;
    // The front end VirtualBox starts it with by default; empty for VirtualBox's own.
    QString frontend;

    // Only a stopped machine's settings can be changed: VirtualBox locks the
    // settings of a machine that is running, paused, saved and so on.
    bool isStopped() const {
        return state == QLatin1String("poweroff") || state == QLatin1String("aborted");
    }
};

// The settings file path inside the quoted value VirtualBox prints (`cfg`):
// the surrounding quotes removed and its escapes (only \" and \\) undone.
QString settingsFilePath(const QString& cfg);

enum class SortOrder { Ordinal, CaseInsensitive };

// Stable in-place sort. Ordinal: Unicode code points after NFC. Case-insensitive:
// the same on the default (locale-independent) lower-case mapping.
void sortNames(QStringList& names, SortOrder order);

// What an install would start: every user's machines set to start at boot.
struct AutostartGathering {
    QStringList names;     // machine names, in user then list order; may repeat
    QSet<QString> volumes; // mount points holding those machines' settings files
    // One message per read that failed (which user, VirtualBox's message).
    // With any, the gathering is not the truth and nothing may be installed
    // or removed on its strength.
    QStringList failures;
    bool complete() const { return failures.isEmpty(); }
    // The users whose list or any machine could not be read, once each, in
    // the order read.
    QStringList unreadUsers;
    QStringList owners; // the user owning each of `names`, in the same order
    // Machines set to start whose settings file lies on no volume that can be
    // found: they cannot be started at boot, and are named, not dropped.
    QStringList withoutVolume;
    // Listed machines whose name cannot be told apart from the other lines of
    // VirtualBox's list (user and name; no UUID bound): never read, so never
    // started by the boot service, and named. They hold up no other machine.
    QList<MachineBootFacts> unbound;
    bool cancelled = false; // the gathering was stopped before its end
    // Every machine set to start, with what decides whether the boot service
    // will start it (willStart), in the order read.
    QList<MachineBootFacts> setToStart;

    // An unbound machine may be one set to start: the service is not taken
    // away on the strength of a list that could not be read whole.
    bool anyToStart() const {
        return !names.isEmpty() || !withoutVolume.isEmpty() || !unbound.isEmpty();
    }
};

// What one showvminfo gave. Not `read` when the run failed or printed
// nothing (`error` tells which); otherwise the keys found, `complete` when
// all four were there (the stop type is taken when reported, never needed).
struct VMInfoRead {
    bool read = false;
    bool complete = false;
    vm_attrib record;
    QString error;
};

class ParallelReader;
struct MachineRef;

// The machine tables the window works on, and the operations that fill them
// from VirtualBox. Window-free, so every front end shares them.
class VMTables {
public:
    // Lists the user's machines (sorted case-insensitively) and replaces
    // vm_uuids with exactly those machines. When VirtualBox could not list
    // them, returns nothing, leaves vm_uuids as it was and, when `error` is
    // given, sets it to the message (which user, VirtualBox's message); else
    // `error` is cleared.
    QStringList loadVMList(const QString& user, QString* error = nullptr);

    // The machine's record: the cached one unless forced, else read afresh.
    // Nothing when it could not be read; then `error`, when given, tells why
    // (the run failed, or VirtualBox printed nothing), else it is cleared.
    std::optional<vm_attrib> readVMInfo(const QString& user, const QString& name, bool forced,
                                        QString* error = nullptr);

    // The record kept from the last complete read, never reading VirtualBox.
    std::optional<vm_attrib> storedRecord(const QString& user, const QString& name) const;

    // Writes the autostart settings in one modifyvm run (VirtualBox takes all
    // of them or none), logging its output. False when the run failed or the
    // machine is not listed; `error`, when given, then says so in plain words
    // first, VirtualBox's message on the lines after. A machine that starts at
    // boot is stopped as `stopType` says (a word of StopType::all()),
    // acpishutdown when it is empty; one that does not gets "disabled"
    // whatever it says. On Linux the user's autostart database is made ready
    // first (AutostartDatabase::prepare).
    bool writeVMAutostart(const QString& user, const QString& name, bool autostart, qint64 delay,
                          QString* error = nullptr, const QString& stopType = QString(),
                          QString* note = nullptr);

    // Gathers, across the given users in order, the machines with autostart on
    // whose settings file lies on a known volume, each read afresh. Lists other
    // users' machines without touching vm_uuids, so the selected user's UUIDs
    // stay in place. Every read that failed is noted in `failures`.
    AutostartGathering gatherAutostart(const QStringList& users);
    // The same with the reads spread over the reader's threads; touches no
    // table, so it may run on any thread. `reads`, when given, receives every
    // machine read with its result.
    static AutostartGathering gather(const QStringList& users, ParallelReader& reader,
                                     QList<QPair<MachineRef, VMInfoRead>>* reads = nullptr);

    // One user's machines as "list -s vms" prints them: names in list order
    // (not yet sorted), name -> UUID (a later line winning), and the names
    // that could not be bound to a UUID without guessing. `error` is set when
    // the listing failed.
    struct Listing {
        QStringList names;
        QMap<QString, QString> uuids;
        QSet<QString> unreadable;
        QString error;
        // Name -> the UUID of each of its entries, in list order: two machines
        // of one name keep their own. An entry bound to no UUID has an empty one.
        QMap<QString, QStringList> entryUuids;

        // One listed machine: its name and its own UUID (empty when unbound).
        struct Machine {
            QString name;
            QString uuid;
        };
        // Every entry in the window's order (case-insensitive by name), each
        // with its own UUID.
        QList<Machine> sortedMachines() const;
        // More than one entry has this name: only their UUIDs tell them apart.
        bool nameShared(const QString& name) const { return entryUuids.value(name).size() > 1; }
    };
    // What writing a machine's four autostart settings came to.
    struct AutostartWrite {
        // The read made first: nothing is written unless VirtualBox confirms
        // that the UUID is still the machine of this name.
        VMInfoRead confirmation;
        bool written = false; // confirmed, and the modifyvm run succeeded
        // Otherwise why: the read's error, the database's, or the plain
        // sentence and VirtualBox's message on the lines after it.
        QString error;
        // A change made on the way that the user is told of (the autostart
        // database path Bramblet set); empty when none.
        QString note;
        // The autostart database path Bramblet set on the way; empty when none.
        QString databasePath;
    };

    // Thread-safe: these read or write VirtualBox and touch no table.
    static Listing listVMs(const QString& user);
    // Takes the listing as the machines worked on: vm_uuids, the unreadable
    // and shared names. Returns its names sorted as the window shows them.
    QStringList applyListing(Listing listing);
    static VMInfoRead fetchVMInfo(const QString& user, const QString& name, const QString& uuid);
    // What a showvminfo run of the machine of this name gave.
    static VMInfoRead vmInfoFrom(const QString& user, const QString& name, const ToolOutcome& run);
    // writeVMAutostart for the machine with this UUID.
    static AutostartWrite writeAutostart(const QString& user, const QString& name,
                                         const QString& uuid, bool autostart, qint64 delay,
                                         const QString& stopType = QString());
    // Keeps what a fetch gave: a complete record replaces the stored one, an
    // incomplete one keeps it (the user's entry exists from then on).
    void storeVMInfo(const QString& user, const QString& name, const VMInfoRead& read);

    QMap<QString, QMap<QString, vm_attrib>> m_user_vms;
    QMap<QString, QString> vm_uuids;
    // Names of the latest list that are bound to no UUID: the listing could not
    // be split unambiguously around them. They are shown, but never read or
    // written. A name two or more machines share is one of them, too: which
    // of them it means is never guessed.
    QSet<QString> m_unreadable_names;
    // Of those, the names two or more machines share -> their UUIDs, in list
    // order: each of them can only be addressed by its UUID.
    QMap<QString, QStringList> m_shared_names;

private:
    // readVMInfo with the UUIDs taken from the given map instead of vm_uuids.
    std::optional<vm_attrib> readVMInfo(const QString& user, const QString& name, bool forced,
                                        const QMap<QString, QString>& uuids, QString* error);
};
