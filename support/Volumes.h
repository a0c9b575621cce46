// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <optional>

// The mount point of the volume that holds the file (for example "/" or
// "/media/vms"), or nothing when none is found. This is the form the boot
// service's start script waits for in its volume list. A file inside a folder
// this account may not search (another user's home) is taken to lie on the
// volume of the nearest folder above it that can be seen.
std::optional<QString> volumeForFile(const QString& path);
