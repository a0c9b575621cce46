// SPDX-License-Identifier: GPL-3.0-or-later

#include "installers/InstallSteps.h"

#include "installers/PrivateWorkFolder.h"
#include "privileged/Authorise.h"
#include "privileged/InstallCommand.h"
#include "privileged/StepReport.h"
#include "support/SystemPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <utility>

using InstallCommand::command;
using InstallCommand::location;

namespace {

const QString CHMOD = QStringLiteral("/bin/chmod");
const QString MKDIR = QStringLiteral("/bin/mkdir");
const QString MV = QStringLiteral("/bin/mv");
const QString RM = QStringLiteral("/bin/rm");
const QString RMDIR = QStringLiteral("/bin/rmdir");

enum class Found { Nothing, Folder, Link, Other, Unknown };

// What is at the system path, the last part not followed. Looked at with the
// user's own rights: Unknown when they cannot tell.
Found lookAt(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(SystemPaths::resolve(path)).constData(), &info) != 0)
        return errno == ENOENT ? Found::Nothing : Found::Unknown;
    if (S_ISLNK(info.st_mode))
        return Found::Link;
    return S_ISDIR(info.st_mode) ? Found::Folder : Found::Other;
}

QString shownPath(const QString& path) {
    return SystemPaths::resolve(path);
}

// The folders above the system path, from the top down: /usr, /usr/local,
// /usr/local/lib for /usr/local/lib/bramblet.
QStringList foldersAbove(const QString& path) {
    QStringList folders;
    for (QString folder = QFileInfo(path).path(); folder != QLatin1String("/") && !folder.isEmpty();
         folder = QFileInfo(folder).path())
        folders.prepend(folder);
    return folders;
}

// The first folder above the system path that is a link or no folder, with
// what it is; nothing when every one that is there is a real folder.
std::optional<std::pair<QString, Found>> blockedAbove(const QString& path) {
    for (const QString& folder : foldersAbove(path)) {
        const Found found = lookAt(folder);
        if (found == Found::Link || found == Found::Other)
            return std::make_pair(folder, found);
        if (found == Found::Nothing)
            break;
    }
    return std::nullopt;
}

QString whatItIs(Found found) {
    return found == Found::Link ? QStringLiteral(" is a symbolic link")
                                : QStringLiteral(" is no folder");
}

// Whether the folders holding the installed file (a system path) may be used:
// a link or anything else that is no folder, at any level, is never gone
// through. When not, the file is reported as `notDone` ("not written", "not
// removed").
bool containerUsable(const QString& installed, const QString& notDone) {
    const auto blocked = blockedAbove(installed);
    if (!blocked)
        return true;
    StepReport::found(shownPath(installed), notDone + QStringLiteral(": ") +
                                                shownPath(blocked->first) +
                                                whatItIs(blocked->second));
    return false;
}

// Makes a folder that is not there, root's and 0755 whatever the umask.
bool makeOne(const QString& folder, const QString& owner, const QString& chownTool) {
    if (!runPrivilegedCommand(
             command(MKDIR, {QStringLiteral("-m"), QStringLiteral("0755"), location(folder)}))
             .succeeded())
        return false;
    runPrivileged(command(CHMOD, {QStringLiteral("0755"), location(folder)}));
    runPrivileged(command(chownTool, {owner, location(folder)}));
    return true;
}

// "/bin/rm -f": the entry itself goes, a link never what it points to.
bool forceRemove(const QString& path) {
    return runPrivilegedCommand(command(RM, {QStringLiteral("-f"), location(path)})).succeeded();
}

} // namespace

namespace InstallSteps {

QString processId() {
    return QString::number(QCoreApplication::applicationPid());
}

bool makeFolder(const QString& folder, bool replaceLink, const QString& owner,
                const QString& chownTool) {
    // A link above is never gone through, whatever the folder itself is: the
    // folder would be made where the link's owner chose.
    if (const auto blocked = blockedAbove(folder)) {
        StepReport::found(shownPath(blocked->first),
                          whatItIs(blocked->second).mid(1) +
                              QStringLiteral("; nothing is made through it (for ") +
                              shownPath(folder) + QLatin1Char(')'));
        return false;
    }
    // Each missing folder on the way is made on its own, with its owner and
    // mode: "mkdir -p" would leave the parents to the umask.
    for (const QString& above : foldersAbove(folder))
        if (lookAt(above) == Found::Nothing && !makeOne(above, owner, chownTool))
            return false;
    switch (lookAt(folder)) {
    case Found::Link:
        if (!replaceLink) {
            StepReport::found(shownPath(folder), QStringLiteral("is a symbolic link; nothing is "
                                                                "written through it"));
            return false;
        }
        // The link goes, never what it points to.
        if (!forceRemove(folder))
            return false;
        break;
    case Found::Other:
        StepReport::found(shownPath(folder), QStringLiteral("is no folder; it is left as it is"));
        return false;
    case Found::Folder:
        return true;
    case Found::Nothing:
    case Found::Unknown:
        break;
    }
    return makeOne(folder, owner, chownTool);
}

bool moveIntoPlace(const QString& written, const QString& installed, const QString& owner,
                   const QString& chownTool, Replace how, const QString& mode) {
    if (!containerUsable(installed, QStringLiteral("not written")))
        return false;
    if (lookAt(installed) == Found::Folder) {
        StepReport::found(shownPath(installed),
                          QStringLiteral("is a folder; it is left as it is and nothing is "
                                         "moved into it"));
        return false;
    }
    const QString source = InstallCommand::resolvedPath(written);
    bool moved = false;
    if (how == Replace::MoveOver) {
        moved =
            runPrivilegedCommand(command(MV, {QStringLiteral("-T"), source, location(installed)}))
                .succeeded();
    } else if (forceRemove(installed)) {
        moved = runPrivilegedCommand(command(MV, {source, location(installed)})).succeeded();
    }
    // Nothing of ours is there: a chmod or chown would reach whatever is.
    if (!moved)
        return false;
    if (!mode.isEmpty())
        runPrivileged(command(CHMOD, {mode, location(installed)}));
    runPrivileged(command(chownTool, {owner, location(installed)}));
    return true;
}

bool keepAsBackup(const QString& installed, const QString& backup) {
    if (!containerUsable(installed, QStringLiteral("not kept as a backup")))
        return false;
    if (lookAt(backup) != Found::Nothing) {
        StepReport::found(shownPath(backup), QStringLiteral("is there already; nothing is moved "
                                                            "over it"));
        return false;
    }
    return runPrivilegedCommand(
               command(MV, {QStringLiteral("-T"), location(installed), location(backup)}))
        .succeeded();
}

bool removeFile(const QString& installed) {
    if (!containerUsable(installed, QStringLiteral("not removed")))
        return false;
    return forceRemove(installed);
}

bool removeFolder(const QString& folder) {
    if (!containerUsable(folder, QStringLiteral("not removed")))
        return false;
    switch (lookAt(folder)) {
    case Found::Link:
        // The link goes, never what it points to.
        return forceRemove(folder);
    case Found::Other:
        StepReport::found(shownPath(folder), QStringLiteral("is no folder; it is left as it is"));
        return false;
    case Found::Nothing:
    case Found::Folder:
    case Found::Unknown:
        break;
    }
    return runPrivilegedCommand(command(RM, {QStringLiteral("-rf"), location(folder)})).succeeded();
}

void removeEmptyFolder(const QString& folder) {
    if (!containerUsable(folder, QStringLiteral("not removed")) || lookAt(folder) != Found::Folder)
        return;
    if (!QDir(SystemPaths::resolve(folder))
             .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return;
    runPrivileged(command(RMDIR, {location(folder)}));
}

bool copyIntoPlace(const PrivateWorkFolder& work, const QString& source, const QString& installed,
                   const QString& owner, const QString& chownTool, Replace how, uint workMode,
                   const QString& mode) {
    const QString copy = work.copyNewFile(
        QFileInfo(installed).fileName() + QLatin1Char('.') + processId(), source, workMode);
    if (copy.isEmpty()) {
        StepReport::fail(source, QStringLiteral("cannot be copied into the work folder"));
        return false;
    }
    return moveIntoPlace(copy, installed, owner, chownTool, how, mode);
}

} // namespace InstallSteps
