// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStringList>
#include <optional>

// A VirtualBox that fails, for trying how the program copes with one. The mode
// comes from $VBOXSIM_FAIL or, for one user only, from the file "simfail" in
// that user's state folder, as "MODE" or "MODE:COMMAND" (then only that
// command, e.g. "showvminfo", fails):
//   error  VirtualBox's "Failed to create the VirtualBox object!" error, exit 1
//   empty  prints nothing, exit 0
//   hang   never ends (a stuck VBoxSVC)
//   flood  10 MB of notes on standard output and standard error, then works
//   crash  dies by SIGSEGV
// Returns the exit status when the run ends here; nothing when the command
// is to run as usual.
std::optional<int> simulatedFailure(const QStringList& arguments);
