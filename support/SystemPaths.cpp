// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/SystemPaths.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString& overrideRoot() {
    static QString root;
    return root;
}

// The flag is kept apart from the root so that setSandboxRoot("") still overrides the environment
// variable, with an empty root.
bool& overrideSet() {
    static bool set = false;
    return set;
}

} // namespace

namespace SystemPaths {

QString sandboxRoot() {
    // Once set, the override wins even when empty. "/tmp/box/../box/" becomes "/tmp/box". A root
    // of "/" counts as no sandbox.
    QString root = overrideSet() ? overrideRoot() : qEnvironmentVariable("BRAMBLET_ROOT");
    if (root.isEmpty())
        return {};
    root = QDir::cleanPath(QDir(root).absolutePath());
    return root == QStringLiteral("/") ? QString() : root;
}

void setSandboxRoot(const QString& root) {
    overrideRoot() = root;
    overrideSet() = true;
    // Child processes (the users script, runasuser, the start script) see the same root.
    if (root.isEmpty())
        qunsetenv("BRAMBLET_ROOT");
    else
        qputenv("BRAMBLET_ROOT", QDir(root).absolutePath().toLocal8Bit());
}

bool isSandboxed() { return !sandboxRoot().isEmpty(); }

// Relative paths are returned unchanged. With root /tmp/box, "/etc/vbox" becomes
// "/tmp/box/etc/vbox".
QString resolve(const QString& absolutePath) {
    const QString root = sandboxRoot();
    if (root.isEmpty() || !absolutePath.startsWith(QLatin1Char('/')))
        return absolutePath;
    return root + absolutePath;
}

// The real tool is used when the sandbox has no executable file at the resolved path.
QString tool(const QString& absolutePath) {
    const QString sandboxed = resolve(absolutePath);
    if (sandboxed != absolutePath && QFileInfo(sandboxed).isExecutable())
        return sandboxed;
    return absolutePath;
}

// The sandbox's tmp folder is created on demand; a failing mkpath is not reported, and the path is
// returned anyway.
QString tempFolder() {
    const QString root = sandboxRoot();
    if (root.isEmpty())
        return QStringLiteral("/tmp");
    const QString tmp = root + QStringLiteral("/tmp");
    QDir().mkpath(tmp);
    return tmp;
}

} // namespace SystemPaths
