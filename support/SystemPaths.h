// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// The one place through which every absolute system path resolves.
//
// With no sandbox root set, a path resolves to itself. With a sandbox root
// (the environment variable BRAMBLET_ROOT, or setSandboxRoot), system folders
// such as /etc/vbox, /Library/... and /Applications/... resolve beneath it, so
// tests and the demo never touch the real system.
namespace SystemPaths {

// The sandbox root, or empty text when running against the real system.
QString sandboxRoot();
void setSandboxRoot(const QString& root);
bool isSandboxed();

// A data path: the sandbox root followed by the absolute path.
QString resolve(const QString& absolutePath);

// A standard tool such as /bin/cp or /usr/sbin/chown: the sandbox may provide
// its own stand-in; otherwise the real tool's path is used unchanged.
QString tool(const QString& absolutePath);

// The folder for short-lived work files (the sandbox's tmp, or /tmp).
QString tempFolder();

} // namespace SystemPaths
