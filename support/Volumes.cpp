// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <sys/stat.h>

namespace {

// True when the path may well exist but this account cannot look at it: a
// folder on the way is not searchable for us.
bool hiddenFromUs(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) != 0 && errno == EACCES;
}

// The deepest folder above the path that this account can see, or empty text.
QString nearestVisibleFolder(const QString& path) {
    QString folder = QDir::cleanPath(path);
    while (folder != QStringLiteral("/") && folder.contains(QLatin1Char('/'))) {
        folder = QFileInfo(folder).path();
        if (QFileInfo::exists(folder))
            return folder;
        if (!hiddenFromUs(folder))
            return {};
    }
    return {};
}

} // namespace

std::optional<QString> volumeForFile(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    QString visible = path;
    if (!QFileInfo::exists(path)) {
        // Other users' settings files usually lie in home folders the
        // administrator may not search. A file that is not there has no volume;
        // one we may not look at lies on the volume of the nearest folder we see.
        if (!QDir::isAbsolutePath(path) || !hiddenFromUs(path))
            return std::nullopt;
        visible = nearestVisibleFolder(path);
        if (visible.isEmpty())
            return std::nullopt;
    }
    const QStorageInfo storage(visible);
    if (!storage.isValid() || storage.rootPath().isEmpty())
        return std::nullopt;
    return storage.rootPath();
}
