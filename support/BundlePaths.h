// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <optional>

// Look-ups of the files shipped with the program ("the bundle"). The bundle is
// the folder above the running executable's bin/ folder, in the build tree and
// in an installed tree alike:
//   <bundle>/libexec/bramblet/  helper executables (runasuser)
//   <bundle>/share/bramblet/    scripts and resources
// BRAMBLET_BUNDLE names another bundle folder (the demo uses its own).
namespace Path {

QString bundleRoot();

// Each returns the full path, or nothing when the file is absent.
std::optional<QString> executablePath(const QString& name);
std::optional<QString> scriptPath(const QString& name);
// An empty type means the name already holds its extension.
std::optional<QString> resourcePath(const QString& name, const QString& type);

} // namespace Path
