// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Steps both hosts' installs share.
class PrivateWorkFolder;

namespace InstallSteps {

// The process id in decimal, as the work files' names carry it.
QString processId();

// How the host's mv puts a file in place without following what is there.
enum class Replace {
    // "/bin/rm -f", then "/bin/mv" only once that succeeded: BSD mv has no
    // option that refuses to move into a folder or a link to one.
    RemoveThenMove,
    // "/bin/mv -T": one rename that replaces a file or a link itself and
    // refuses a folder (GNU).
    MoveOver,
};

// Makes the folder (a system path) and each missing folder above it, one by
// one, each 0755 and given to `owner` ("user:group", with `chownTool`)
// whatever the umask; a folder already there is left as it is. A symbolic
// link at its path is removed first when `replaceLink` (a folder only the
// service uses); otherwise a link, or anything else that is no folder, is
// reported and left as it is. A link or non-folder at any folder above it is
// reported and never gone through. False when the folder must not be used.
bool makeFolder(const QString& folder, bool replaceLink, const QString& owner,
                const QString& chownTool);

// Replaces the installed file (a system path) with the one written in the
// private work folder, each command privileged: the move, then `mode` when
// given (chmod), then the owner ("user:group", chown). What is at the installed
// path is never written through: a file or link there is replaced, a folder is
// reported and left as it is, as is any folder above it that is a link or no
// folder. True when the file was moved into place.
bool moveIntoPlace(const QString& written, const QString& installed, const QString& owner,
                   const QString& chownTool, Replace how, const QString& mode = {});

// Copies the bundle file `source` with the user's own rights into the private
// work folder (as `workMode`), then moves it into place as moveIntoPlace does;
// a copy that cannot be made is reported. True when the file was moved into
// place.
bool copyIntoPlace(const PrivateWorkFolder& work, const QString& source, const QString& installed,
                   const QString& owner, const QString& chownTool, Replace how, uint workMode,
                   const QString& mode = {});

// Moves what is at the installed path (a system path: a file, or a link as a
// link) to `backup` beside it with "/bin/mv -T", privileged, never through a
// containing folder that is a link or no folder, and never over anything at
// `backup`. True when it was moved.
bool keepAsBackup(const QString& installed, const QString& backup);

// Removes the installed file (a system path) with "/bin/rm -f", privileged.
// Like moveIntoPlace it never goes through a containing folder that is a link
// or no folder: that is reported and the file behind it left alone. True when
// the file was removed (or was not there).
bool removeFile(const QString& installed);

// Removes the service's own folder (a system path) with "/bin/rm -rf",
// privileged, never through a containing folder that is a link or no folder. A
// link at the folder itself goes as install replaces it, never what it points
// to; anything else that is no folder is reported and left as it is. True when
// nothing of it is left.
bool removeFolder(const QString& folder);

// Removes the folder (a system path) with "/bin/rmdir", privileged, when it is
// a real folder and empty; one that holds anything (the administrator's own
// files) is left. Never through a containing folder that is a link or no folder.
void removeEmptyFolder(const QString& folder);

} // namespace InstallSteps
