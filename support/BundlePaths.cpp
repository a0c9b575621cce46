// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/BundlePaths.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A missing path gives nothing, and so does a file without execute permission when `executable` is
// asked. Otherwise the result is the absolute path, with symbolic links left as they are.
std::optional<QString> existing(const QString& path, bool executable) {
    const QFileInfo info(path);
    if (!info.exists() || (executable && !info.isExecutable()))
        return std::nullopt;
    return info.absoluteFilePath();
}

// The subfolder is fixed when building and sits below the bundle root.
QString dataFolder() { return Path::bundleRoot() + QStringLiteral("/" BRAMBLET_DATA_SUBDIR); }

} // namespace

namespace Path {

QString bundleRoot() {
    // A non-empty BRAMBLET_BUNDLE wins; a relative value is taken from the current directory and
    // then cleaned.
    const QString configured = qEnvironmentVariable("BRAMBLET_BUNDLE");
    if (!configured.isEmpty())
        return QDir::cleanPath(QDir(configured).absolutePath());
    // The executable lives in <bundle>/bin.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    // The executable's real location, with links resolved, minus its folder: /opt/b/bin/bramblet
    // gives /opt/b.
    return QDir::cleanPath(QFileInfo(self.canonicalFilePath()).absolutePath() +
                           QStringLiteral("/.."));
}

std::optional<QString> executablePath(const QString& name) {
    // Only plain file names are looked up; a name like "sub/x" or an empty one gives nothing.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return std::nullopt;
    // The helper folder is tried first, so a program there wins over one of the same name in bin/.
    if (auto helper = existing(bundleRoot() + QStringLiteral("/" BRAMBLET_LIBEXEC_SUBDIR "/") + name,
                               true))
        return helper;
    return existing(bundleRoot() + QStringLiteral("/bin/") + name, true);
}

std::optional<QString> scriptPath(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return std::nullopt;
    return existing(dataFolder() + QLatin1Char('/') + name, false);
}

std::optional<QString> resourcePath(const QString& name, const QString& type) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return std::nullopt;
    // ("icon", "png") looks for icon.png; ("icon.png", "") looks for the name as it is.
    const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    return existing(dataFolder() + QLatin1Char('/') + file, false);
}

} // namespace Path
