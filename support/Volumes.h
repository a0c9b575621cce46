#pragma once

#include <QString>
#include <optional>

// The mount point of the volume that holds the file (for example "/" or
// "/media/vms"), or nothing when none is found. This is the form the boot
// service's start script waits for in its volume list.
std::optional<QString> volumeForFile(const QString& path);
