// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "host/HostProfile.h"

#include <QString>
#include <optional>

// One file or folder the boot runs as root that someone else could change.
struct UnsafeBootFile {
    QString path; // as shown (sandbox-resolved)
    QString who;  // "everyone", "group staff", "user alice"
    // An installed piece whose owner and mode an install sets again; a folder
    // above the pieces is the administrator's and stays as it is.
    bool installResets = false;
};

// The first of the installed pieces, or of the folders above them up to /,
// that is writable by anyone but root (its owner not root, or writable by its
// group or everyone). Whoever can change such a file or folder runs their own
// script as root at the next boot. A folder open to its group but sticky (as
// VirtualBox's 1775 database folder) keeps them from the root-owned entries
// in it and passes; one open to everyone never does. Pieces not there are not looked at. Inside a
// sandbox root the user running the program stands in for root.
std::optional<UnsafeBootFile> unsafeBootFile(const HostProfile& host);
