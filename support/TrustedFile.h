// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

// Whether root may believe a file: what it holds decides what runs as root or
// as another user (VirtualBox's vbox.cfg and programs, the boot service's
// scripts, the policy), so it and every folder above it must be root's and
// writable by root alone. Paths are system paths, resolved through the
// sandbox root; inside a sandbox the user running the program stands in for
// root, and the folders above the sandbox root are not looked at.
namespace TrustedFile {

// The first entry, from the top down, that someone besides root could change.
struct Distrust {
    QString path;   // as shown (sandbox-resolved)
    QString owner;  // the entry's owner, by name
    QString reason; // "owned by user alice", "writable by group vboxusers", ...

    // "PATH (owner alice) is owned by user alice", for messages.
    QString sentence() const;
};

// Nothing when `systemPath` and every folder above it are trusted; a link is
// trusted when it is root's and what it leads to is trusted as well. A path
// that is not there is not judged (nothing), its folders are. A folder
// writable by its group or by everyone is not trusted, sticky or not, with
// one exception: VirtualBox's own 1775 root:vboxusers folder holding a
// root-owned file with one link, as only root can replace such a file there
// (never a folder open to everyone).
std::optional<Distrust> check(const QString& systemPath);

// What reading a file gave.
struct Read {
    bool missing = false; // nothing at that path
    QByteArray data;      // when error and missing are both unset
    QString error;        // why it was not read, naming the path

    bool ok() const { return !missing && error.isEmpty(); }
};

// Reads a regular file at a resolved path, opened without following a link
// and without blocking (a FIFO, device, folder or link is refused, at once),
// at most `maxBytes` of it (more is an error, never a cut file).
Read readRegular(const QString& path, qint64 maxBytes);

// check() and then readRegular() on the sandbox-resolved path; the distrust
// is the error. A file that is not there is `missing`.
Read readTrusted(const QString& systemPath, qint64 maxBytes);

// A user's or group's name, or its number when it has none.
QString userName(uid_t uid);
QString groupName(gid_t gid);

// The largest settings file Bramblet reads from /etc.
inline constexpr qint64 kSettingsBytes = 1024 * 1024;

} // namespace TrustedFile
