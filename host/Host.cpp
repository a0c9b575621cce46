// SPDX-License-Identifier: GPL-3.0-or-later

#include "host/HostProfile.h"

#include "support/SystemPaths.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// A function-local static: null until select() names a profile, and set back to null by select
// with an empty name; it is returned by reference so select can assign it.
const HostProfile*& chosen() {
    static const HostProfile* profile = nullptr;
    return profile;
}

// Chosen at compile time: the macOS profile on macOS builds, the Linux profile on every other
// build.
const HostProfile& builtFor() {
#ifdef Q_OS_MACOS
    return Host::macosHost();
#else
    return Host::linuxHost();
#endif
}

} // namespace

QStringList HostProfile::vboxManagePlaces() const {
    QStringList places;
    for (const QString& candidate : vboxManageCandidates())
        places.append(SystemPaths::resolve(candidate));
    return places;
}

// When no candidate exists, the first one is still returned so callers have a path to name; with
// no candidates the result is empty, and hasVirtualBox then gives false.
QString HostProfile::vboxManagePath() const {
    const QStringList places = vboxManagePlaces();
    for (const QString& place : places)
        if (QFileInfo::exists(place))
            return place;
    return places.isEmpty() ? QString() : places.first();
}

bool HostProfile::hasVirtualBox() const {
    return QFileInfo::exists(vboxManagePath());
}

// This base version never answers "unknown": it gives true only when every marking path exists,
// and true as well when no piece marks the install, since all_of over an empty list is true.
std::optional<bool> HostProfile::serviceEnabled() const {
    const QStringList paths = installedPaths();
    // A dangling link starts nothing.
    return std::all_of(paths.cbegin(), paths.cend(),
                       [](const QString& path) { return QFileInfo::exists(path); });
}

QStringList HostProfile::installedPaths() const {
    QStringList paths;
    for (const InstalledPiece& piece : installedPieces())
        if (piece.marksInstalled)
            paths.append(SystemPaths::resolve(piece.path));
    return paths;
}

namespace Host {

QStringList names() {
    return {macosHost().name(), linuxHost().name()};
}

const HostProfile* byName(const QString& name) {
    for (const HostProfile* profile : {&macosHost(), &linuxHost()})
        if (profile->name() == name)
            return profile;
    return nullptr;
}

// The order is select(), then BRAMBLET_HOST, then the build platform; a BRAMBLET_HOST that names
// no profile falls through to the build platform, which environmentError reports.
const HostProfile& current() {
    if (chosen())
        return *chosen();
    if (const HostProfile* named = byName(qEnvironmentVariable("BRAMBLET_HOST")))
        return *named;
    return builtFor();
}

// An empty name clears both the stored choice and the environment variable, so this process and
// its children go back to the default together.
bool select(const QString& name) {
    if (name.isEmpty()) {
        chosen() = nullptr;
        qunsetenv("BRAMBLET_HOST");
        return true;
    }
    const HostProfile* profile = byName(name);
    if (!profile)
        return false;
    chosen() = profile;
    // Programs started from here (bramblet-cli from a script, the tests' children) follow.
    qputenv("BRAMBLET_HOST", name.toUtf8());
    return true;
}

QString environmentError() {
    const QString value = qEnvironmentVariable("BRAMBLET_HOST");
    if (value.isEmpty() || byName(value))
        return {};
    return QStringLiteral("BRAMBLET_HOST names no host profile: '%1' (known: %2)")
        .arg(value, names().join(QStringLiteral(", ")));
}

} // namespace Host
