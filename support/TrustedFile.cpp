// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TrustedFile.h"

#include "support/SystemPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TrustedFile::groupName;
using TrustedFile::userName;

// Root is always accepted. In a sandbox, the process's own effective user is accepted too, so
// sandboxed runs by an ordinary user can pass.
bool trustedOwner(uid_t owner) {
    return owner == 0 || (SystemPaths::isSandboxed() && owner == geteuid());
}

// The owner's name comes from the stat of the entry that failed, not from the path.
TrustedFile::Distrust distrust(const QString& path, const struct stat& info,
                               const QString& reason) {
    return {path, userName(info.st_uid), reason};
}

// Why the entry's own owner and mode let others change it; empty when they
// do not. A folder's group write is told apart: the caller may accept it.
QString ownProblem(const struct stat& info) {
    // The owner is judged first. A link's own mode bits are not judged; its target is checked
    // separately through checkTarget. A folder that everyone may write to gets a note when it is
    // sticky, but it still fails.
    if (!trustedOwner(info.st_uid))
        return QStringLiteral("owned by user %1, not root").arg(userName(info.st_uid));
    if (S_ISLNK(info.st_mode))
        return {};
    if (info.st_mode & S_IWOTH)
        return (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX))
                   ? QStringLiteral("writable by everyone (sticky, but anyone may add to it)")
                   : QStringLiteral("writable by everyone");
    if (info.st_mode & S_IWGRP)
        return QStringLiteral("writable by group %1").arg(groupName(info.st_gid));
    return {};
}

// VirtualBox's own database folder, 1775 root:vboxusers: its members may add
// entries but not replace root's.
bool stickyGroupFolder(const struct stat& info) {
    // This check covers sticky, not world-writable and an accepted owner. The caller also requires
    // group write before it defers judgement.
    return S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) && !(info.st_mode & S_IWOTH) &&
           trustedOwner(info.st_uid);
}

std::optional<TrustedFile::Distrust> checkChain(const QStringList& chain, int depth);

// What a link leads to, from the top of the file system (or the sandbox).
std::optional<TrustedFile::Distrust> checkTarget(const QString& link, int depth) {
    // canonicalFilePath follows every link and is empty when the final target does not exist.
    const QString target = QFileInfo(link).canonicalFilePath();
    if (target.isEmpty())
        return std::nullopt; // dangling: nothing there to believe
    QStringList chain;
    const QString root = SystemPaths::sandboxRoot();
    // A target inside the sandbox root is judged as a sandbox path. With root /tmp/box, the target
    // /tmp/box/etc/x gives the chain /tmp/box, /tmp/box/etc, /tmp/box/etc/x. A target outside the
    // root gives /, /etc, /etc/x.
    const bool inside = !root.isEmpty() && (target == root || target.startsWith(root + '/'));
    QString below = inside ? target.mid(root.size()) : target;
    if (below.isEmpty())
        below = QStringLiteral("/");
    for (QString part = below;; part = QFileInfo(part).path()) {
        chain.prepend(inside ? root + (part == QLatin1String("/") ? QString() : part) : part);
        if (part == QLatin1String("/"))
            break;
    }
    // The depth grows by one for each link followed, so link loops and long link chains end at the
    // limit in checkChain.
    return checkChain(chain, depth + 1);
}

std::optional<TrustedFile::Distrust> checkChain(const QStringList& chain, int depth) {
    // Past 8 nested links the check gives up on the chain's last path. No owner is named then, so
    // sentence() uses its shorter form.
    if (depth > 8)
        return TrustedFile::Distrust{chain.value(chain.size() - 1), QString(),
                                     QStringLiteral("behind too many links")};
    // A sticky group folder passes only for a root-owned, singly linked
    // regular file straight inside it.
    std::optional<TrustedFile::Distrust> pendingFolder;
    for (qsizetype i = 0; i < chain.size(); ++i) {
        const QString& path = chain[i];
        struct stat info {};
        // lstat judges each link itself rather than what it points to. An entry that has vanished
        // ends the walk with no distrust.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return std::nullopt; // nothing there (or below) to judge
        const QString problem = ownProblem(info);
        const bool last = i + 1 == chain.size();
        // After a sticky group folder, only the very next entry may follow, and it must be the
        // last one. It must also be a regular file with one hard link and no problem of its own.
        // Any deeper entry returns the folder's deferred distrust instead.
        if (pendingFolder) {
            // Inside a folder others may add to: only root's one file passes.
            if (!last)
                return pendingFolder;
            if (!problem.isEmpty())
                return distrust(path, info, problem);
            if (!S_ISREG(info.st_mode) || info.st_nlink != 1)
                return distrust(path, info,
                                QStringLiteral("not a file of its own (%1 links) in %2, which "
                                               "others may add to")
                                    .arg(info.st_nlink)
                                    .arg(pendingFolder->path));
            return std::nullopt;
        }
        if (!problem.isEmpty()) {
            // Only the first sticky group-writable folder before the last entry is deferred. A
            // group-writable last entry, or any other problem, fails at once, with "a link " added
            // when the entry is a link.
            if (!last && stickyGroupFolder(info) && (info.st_mode & S_IWGRP) && !pendingFolder) {
                pendingFolder = distrust(path, info, problem);
                continue;
            }
            return distrust(path, info,
                            S_ISLNK(info.st_mode) ? QStringLiteral("a link ") + problem : problem);
        }
        // An accepted link also has the chain to its target checked. The walk then goes on to the
        // next path in the chain, which lies beneath the link.
        if (S_ISLNK(info.st_mode))
            if (auto bad = checkTarget(path, depth))
                return bad;
    }
    return std::nullopt;
}

QString kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

TrustedFile::Read failedWith(const QString& message) {
    TrustedFile::Read read;
    read.error = message;
    return read;
}

TrustedFile::Read failed(const QString& path, const QString& why) {
    return failedWith(path + QStringLiteral(": ") + why);
}

// Reads the open descriptor's regular file; checks the owner too when asked.
TrustedFile::Read readOpen(int fd, const QString& path, qint64 maxBytes, bool ownerMatters) {
    // fstat on the open descriptor means the type and owner checks apply to exactly what is read,
    // not to whatever the path names later.
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return failed(path, QString::fromLocal8Bit(strerror(errno)));
    if (!S_ISREG(info.st_mode))
        return failed(path,
                      kindOf(info.st_mode) + QStringLiteral(", not a regular file; not read"));
    if (ownerMatters)
        if (const QString problem = ownProblem(info); !problem.isEmpty())
            return failedWith(
                QStringLiteral("%1 (owner %2) is %3").arg(path, userName(info.st_uid), problem));
    TrustedFile::Read read;
    // The file is read in 64 KiB chunks, and reads interrupted by a signal are retried. The size
    // check runs after each chunk, so a file of exactly maxBytes passes and one byte more fails.
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failed(path, QString::fromLocal8Bit(strerror(errno)));
        if (got == 0)
            break;
        read.data.append(buffer, got);
        if (read.data.size() > maxBytes)
            return failed(path, QStringLiteral("larger than %1 bytes; not read").arg(maxBytes));
    }
    return read;
}

TrustedFile::Read openAndRead(const QString& path, qint64 maxBytes, bool ownerMatters) {
    // O_NOFOLLOW makes a link at the last component fail with ELOOP. O_NONBLOCK keeps a FIFO from
    // blocking the open before fstat rejects it.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        // A missing file, or a path component that is not a folder, counts as missing rather than
        // as an error, and then error stays empty.
        if (error == ENOENT || error == ENOTDIR) {
            TrustedFile::Read read;
            read.missing = true;
            return read;
        }
        if (error == ELOOP)
            return failed(path, QStringLiteral("a link, not a regular file; not followed"));
        return failed(path, QString::fromLocal8Bit(strerror(error)));
    }
    TrustedFile::Read read = readOpen(fd, path, maxBytes, ownerMatters);
    ::close(fd);
    return read;
}

} // namespace

namespace TrustedFile {

// An unknown uid, or a failed lookup (for example an entry larger than the 4096-byte buffer),
// gives the number as text.
QString userName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

QString groupName(gid_t gid) {
    group entry{};
    group* found = nullptr;
    char buffer[4096];
    if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

// The owner is empty only for the too-many-links case, so that case reads "<path> is <reason>".
QString Distrust::sentence() const {
    if (owner.isEmpty())
        return path + QStringLiteral(" is ") + reason;
    return QStringLiteral("%1 (owner %2) is %3").arg(path, owner, reason);
}

// The chain runs from the top folder down to the entry, each part resolved: "/etc/vbox/x" gives
// resolve("/"), resolve("/etc"), resolve("/etc/vbox"), resolve("/etc/vbox/x"). A relative path
// stops at ".".
std::optional<Distrust> check(const QString& systemPath) {
    // Nothing there is nothing to believe: the folders above it are judged
    // only for a file that would be used.
    struct stat info {};
    if (::lstat(QFile::encodeName(SystemPaths::resolve(systemPath)).constData(), &info) != 0)
        return std::nullopt;
    QStringList chain;
    const QString clean = QDir::cleanPath(systemPath);
    for (QString part = clean;; part = QFileInfo(part).path()) {
        chain.prepend(SystemPaths::resolve(part));
        if (part == QLatin1String("/") || part.isEmpty() || part == QLatin1String("."))
            break;
    }
    return checkChain(chain, 0);
}

// No owner check is made, but links at the last component and anything other than a regular file
// are still refused.
Read readRegular(const QString& path, qint64 maxBytes) {
    return openAndRead(path, maxBytes, false);
}

// A failed chain check returns its sentence as the error without opening the file.
Read readTrusted(const QString& systemPath, qint64 maxBytes) {
    if (const auto bad = check(systemPath))
        return failedWith(bad->sentence());
    // Checked again on what was opened: it may have been put there since.
    return openAndRead(SystemPaths::resolve(systemPath), maxBytes, true);
}

} // namespace TrustedFile
