#include "support/Volumes.h"

#include <QFileInfo>
#include <QStorageInfo>

std::optional<QString> volumeForFile(const QString& path) {
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    const QStorageInfo storage(path);
    if (!storage.isValid() || storage.rootPath().isEmpty())
        return std::nullopt;
    return storage.rootPath();
}
