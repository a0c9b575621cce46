// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// Simulator only: "simguest <vm> WHAT VALUE...", how the machine's guest
// behaves (see SimulatedGuest.h):
//   acpi on|off                  whether the guest entered ACPI mode
//   shutdown <seconds>|never     how long it takes to power off after the
//                                power button (default 2)
//   additions <seconds>|none     its additions report the guest that long
//                                after the start (default none)
//   port [<host>:]<port> <seconds> | port none
//                                its VM process listens on the port (host
//                                default 127.0.0.1) that long after the start
int simGuestCommand(const QStringList& arguments);
