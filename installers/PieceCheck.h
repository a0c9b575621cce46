// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "host/HostProfile.h"

#include <QString>

// Whether an installed piece of the boot service is what the install meant to
// leave: the right type (never a symbolic link), owner, group and mode.
namespace PieceCheck {

// What is wrong with the piece, in plain words ("is a symbolic link, not a
// file"; several joined with "; "); empty when it checks out. Inside a sandbox
// root, whose files can only be owned by whoever made it, the owner and group
// of the sandbox root stand in for the piece's.
QString problem(const InstalledPiece& piece);

// Checks every piece the current host installs, noting each one that does not
// check out as a failure of the step report being kept.
void checkInstalled();

} // namespace PieceCheck
