// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStringList>

// VBoxAutostart, the service VirtualBox runs at boot as each user:
//   VBoxAutostart [--background] [--quiet] --start|--stop --config FILE
// It reads the autostart configuration, refuses a user the policy does not
// allow, and with --start starts the user's machines that have autostart on
// (headless, in the order of their start delays); with --stop it applies each
// running machine's autostop type. Every wait is multiplied by
// $VBOXSIM_TIME_FACTOR (default 1), so tests need not wait for real.
// The user is $VBOXSIM_USER when set (the sandbox's runasuser sets it), else
// the account running the program. Returns the exit status.
int runAutostart(const QStringList& arguments);
