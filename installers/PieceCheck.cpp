// SPDX-License-Identifier: GPL-3.0-or-later

#include "installers/PieceCheck.h"

#include "privileged/StepReport.h"
#include "support/SystemPaths.h"
#include "support/TrustedFile.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>

namespace {

// The owner and group a piece must have, found through expectedIds.
struct Ids {
    uid_t uid = 0;
    std::optional<gid_t> gid; // none: any group will do
};

// Always has a leading zero, e.g. 493 becomes "0755" and 01000 becomes "01000".
QString octal(uint bits) {
    return QStringLiteral("0") + QString::number(bits, 8);
}

QString kindName(InstalledPiece::Kind kind) {
    return kind == InstalledPiece::Kind::File ? QStringLiteral("file") : QStringLiteral("folder");
}

// Takes an lstat mode, so a link is named as a link and not as what it points to.
QString foundName(mode_t mode) {
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISREG(mode))
        return QStringLiteral("a file");
    return QStringLiteral("a special file");
}

// Whom the piece must belong to here, or why that cannot be told.
std::optional<Ids> expectedIds(const InstalledPiece& piece, QString* problem) {
    // In a sandbox the expected owner is the sandbox root's owner, not the named user. Its group
    // is checked only when the piece names a group.
    if (SystemPaths::isSandboxed()) {
        struct stat root {};
        if (::stat(QFile::encodeName(SystemPaths::sandboxRoot()).constData(), &root) != 0) {
            *problem = QStringLiteral("the sandbox root cannot be examined");
            return std::nullopt;
        }
        return Ids{root.st_uid,
                   piece.group.isEmpty() ? std::nullopt : std::optional<gid_t>(root.st_gid)};
    }
    const passwd* user = ::getpwnam(piece.owner.toLocal8Bit().constData());
    const group* grp =
        piece.group.isEmpty() ? nullptr : ::getgrnam(piece.group.toLocal8Bit().constData());
    // When both names are unknown, only the user is reported.
    if (!user || (!grp && !piece.group.isEmpty())) {
        *problem = QStringLiteral("%1 %2 is unknown on this system")
                       .arg(!user ? QStringLiteral("user") : QStringLiteral("group"),
                            !user ? piece.owner : piece.group);
        return std::nullopt;
    }
    return Ids{user->pw_uid, grp ? std::optional<gid_t>(grp->gr_gid) : std::nullopt};
}

} // namespace

namespace PieceCheck {

// Examines the path with lstat, so a link is never followed: a link where a file belongs is
// reported as "is a symbolic link, not a file". A missing path gives "is missing", and a wrong
// kind returns at once without the owner or mode checks. Otherwise every problem found is joined
// with "; ", and the result is empty when the piece is as it should be.
QString problem(const InstalledPiece& piece) {
    const QString path = SystemPaths::resolve(piece.path);
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT ? QStringLiteral("is missing")
                               : QStringLiteral("cannot be examined: ") +
                                     QString::fromLocal8Bit(std::strerror(errno));
    const bool rightType =
        piece.kind == InstalledPiece::Kind::File ? S_ISREG(info.st_mode) : S_ISDIR(info.st_mode);
    if (!rightType)
        return QStringLiteral("is ") + foundName(info.st_mode) + QStringLiteral(", not a ") +
               kindName(piece.kind);

    QStringList problems;
    QString unknown;
    // An owner that cannot be told is one more problem; the mode checks still run.
    if (const std::optional<Ids> ids = expectedIds(piece, &unknown)) {
        if (info.st_uid != ids->uid)
            problems << QStringLiteral("is owned by ") + TrustedFile::userName(info.st_uid) +
                            QStringLiteral(", not ") + TrustedFile::userName(ids->uid);
        if (ids->gid && info.st_gid != *ids->gid)
            problems << QStringLiteral("has group ") + TrustedFile::groupName(info.st_gid) +
                            QStringLiteral(", not ") + TrustedFile::groupName(*ids->gid);
    } else {
        problems << unknown;
    }
    // Keeps the setuid, setgid and sticky bits with the permissions, and drops the file type.
    const uint bits = info.st_mode & 07777;
    if (piece.mode && bits != *piece.mode)
        problems << QStringLiteral("has mode ") + octal(bits) + QStringLiteral(", not ") +
                        octal(*piece.mode);
    // The required bits must all be set, whatever else is. For example, 01775 passes a requirement
    // of 01000, while 0775 gives "has mode 0775, without 01000".
    if ((bits & piece.requiredBits) != piece.requiredBits)
        problems << QStringLiteral("has mode ") + octal(bits) + QStringLiteral(", without ") +
                        octal(piece.requiredBits);
    return problems.join(QStringLiteral("; "));
}

// Checks each piece the current host installs. Only pieces with a problem are reported, each under
// its resolved path.
void checkInstalled() {
    StepReport::beginStep(QStringLiteral("Check the installed files"));
    for (const InstalledPiece& piece : Host::current().installedPieces())
        if (const QString found = problem(piece); !found.isEmpty())
            StepReport::found(SystemPaths::resolve(piece.path), found);
}

} // namespace PieceCheck
