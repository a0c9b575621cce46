// SPDX-License-Identifier: GPL-3.0-or-later

#include "autostart/BootFilesCheck.h"

#include "support/SystemPaths.h"
#include "support/TrustedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool trustedOwner(uid_t owner) {
    return owner == 0 || (SystemPaths::isSandboxed() && owner == geteuid());
}

bool trustedGroup(gid_t group) {
    return group == 0 || (SystemPaths::isSandboxed() && group == getegid());
}

using TrustedFile::groupName;
using TrustedFile::userName;

// Who besides root can change the entry (a link: the link itself, then what
// it leads to); nothing when no one, or when it is not there.
std::optional<QString> writableBy(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return std::nullopt;
    if (!trustedOwner(info.st_uid))
        return QStringLiteral("user ") + userName(info.st_uid);
    if (S_ISLNK(info.st_mode) && ::stat(name.constData(), &info) != 0)
        return std::nullopt;
    if (!trustedOwner(info.st_uid))
        return QStringLiteral("user ") + userName(info.st_uid);
    const bool sticky = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX);
    // Sticky or not, a folder anyone may add to is not root's alone.
    if (info.st_mode & S_IWOTH)
        return QStringLiteral("everyone");
    if ((info.st_mode & S_IWGRP) && !sticky && !trustedGroup(info.st_gid))
        return QStringLiteral("group ") + groupName(info.st_gid);
    return std::nullopt;
}

} // namespace

std::optional<UnsafeBootFile> unsafeBootFile(const HostProfile& host) {
    // From the top down, so the folder that lets the others in is named.
    QStringList paths;
    for (const InstalledPiece& piece : host.installedPieces()) {
        QStringList chain{piece.path};
        for (QString folder = QFileInfo(piece.path).path();; folder = QFileInfo(folder).path()) {
            chain.prepend(folder);
            if (folder == QLatin1String("/") || folder.isEmpty())
                break;
        }
        for (const QString& path : std::as_const(chain))
            if (!paths.contains(path))
                paths << path;
    }
    for (const QString& path : std::as_const(paths)) {
        const QString shown = SystemPaths::resolve(path);
        if (const auto who = writableBy(shown)) {
            bool resets = false;
            for (const InstalledPiece& piece : host.installedPieces())
                resets |= piece.path == path && piece.mode.has_value();
            return UnsafeBootFile{shown, *who, resets};
        }
    }
    return std::nullopt;
}
