// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

// The helper's two writes of files: the host's policy and VirtualBox's
// autostart configuration. Each writes what it is given into a new file of a
// name nobody can guess, beside the file it replaces, and renames it into
// place, never following a link and never opening anything but a regular
// file. Each returns the exit status and writes its messages to `out` (for
// standard output) and `err` (standard error).
namespace AdminFiles {

// Replaces the policy file with `content` when it still is what the caller
// read (`basis`: the SHA-256 of its bytes, or "none" when there was no file):
// 0 when stored, AdminProtocol::kChangedMeanwhile when it changed meanwhile
// (nothing written), 1 when it could not be written. Writers take turns on a
// lock only root can open.
int writePolicy(const QString& basis, const QByteArray& content, QByteArray& out, QByteArray& err);

// Puts `content` (Bramblet's rendered configuration) at /etc/vbox/autostart.cfg.
// A configuration Bramblet did not write, or a link there, is kept aside
// under autostart.cfg.before-bramblet-<random> (named on standard output) and
// replaced. A folder, FIFO, device or socket there is refused and left as it
// is: 1, nothing changed.
// Whether the text is one writeConfig takes: Bramblet's header, at most 256 KiB.
bool acceptableConfig(const QByteArray& content);

// How to put back what writeConfig replaced.
struct ConfigUndo {
    bool changed = false;
    std::optional<QByteArray> before; // Bramblet's own previous text, when there was one
    QByteArray keptAs;                // the name what was there is kept under
};
int writeConfig(const QByteArray& content, QByteArray& out, QByteArray& err,
                ConfigUndo* undo = nullptr);
// Puts back what writeConfig replaced; false when it could not.
bool undoConfig(const ConfigUndo& undo, QByteArray& err);

// A file of root's own folders (resolved paths, neither followed at the
// folder nor at the file): its bytes when it is a regular file of at most
// 16 MiB, nothing when it is missing; `ok` false when it is something else.
std::optional<QByteArray> readOwnFile(const QString& folder, const QString& name, bool& ok);
// Replaces the file with `content` (a new file renamed over it, root's and
// `mode`), making the folder (0755) when it is missing. False with why in `err`.
bool replaceOwnFile(const QString& folder, const QString& name, const QByteArray& content,
                    mode_t mode, QByteArray& err);
// Removes the entry (a file or a link, never followed); true when it is gone.
bool removeOwnFile(const QString& folder, const QString& name);

// Removes /etc/vbox/autostart.cfg when Bramblet wrote it; one it did not
// write is left in place and said so. 0 unless it could not be removed.
int removeConfig(QByteArray& out, QByteArray& err);

} // namespace AdminFiles
