// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <optional>

// VirtualBox for Linux keeps, for each user, a folder it names the "autostart
// database path" (VBoxManage setproperty autostartdbpath): switching a
// machine's autostart, or its stop type to or from "disabled", first counts
// the machine in <folder>/<user>.start or .stop, and VirtualBox refuses the
// setting when the path is unset or the user cannot write there. VirtualBox
// for macOS keeps no database.
//
// Where a user's path is unset or unusable, Bramblet sets it, as that user, to
// a folder of the user's own: <home>/.config/VirtualBox/autostartdb, made
// 0700. No system folder becomes writable by anyone and no group membership
// changes. (A shared folder such as /etc/vbox would need VirtualBox's sticky
// 1775 root:vboxusers layout, so users cannot remove each other's counts, and
// every user in vboxusers, which changes who may write there.) A path the user
// set and can write is left alone.
namespace AutostartDatabase {

// The scripts look and prepare run as the user (through /bin/sh, as that
// user, never as root); the privileged helper makes them from the same
// arguments for another user's run.
QString lookingScript(const QString& user);
QString preparingScript(const QString& user, const QString& folder, bool lowersStart,
                        bool lowersStop);

// Whether the host's VirtualBox keeps the database (the Linux profile).
bool inUse();

// The folder Bramblet sets for the user; nothing when the user has no home.
std::optional<QString> ownFolder(const QString& user);

// What one user's path is, as that user sees it.
struct Look {
    bool read = false;   // VirtualBox could be asked
    QString path;        // as VirtualBox holds it; empty: unset
    bool usable = false; // set, and the user can write the folder and both counts
    QString error;       // why it could not be read
};
Look look(const QString& user);

// What making the path ready came to.
struct Readiness {
    bool ready = false;
    QString path;     // the path VirtualBox now holds for the user
    bool set = false; // Bramblet set it
    QString previous; // what it held before Bramblet set it (empty: unset)
    QString error;    // why it is not ready, in plain words with the tool's message
    // One sentence that tells the change, when Bramblet set the path.
    QString note(const QString& user) const;
};

// Makes sure the user's path is set to a folder the user can write, setting
// it as the user where it is unset or unusable. `lowersStart`/`lowersStop`:
// the coming write counts a machine out of the .start or .stop file. VirtualBox
// refuses that when the file is missing (a machine switched on under another
// path, or before any path), so a missing count is begun at 1 and the removal
// ends it.
Readiness prepare(const QString& user, bool lowersStart, bool lowersStop);

} // namespace AutostartDatabase
