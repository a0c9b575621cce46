// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Machine.h"

#include <QList>
#include <QStringList>

// A running machine is a process, as in VirtualBox: starting a machine starts
// its VM process (VBoxHeadless for a headless start) from the caller, so it
// lands in the caller's control group; powering off or saving ends it; and a
// machine whose process dies without that (killed by a signal, or its process
// group torn down by a service manager) is "aborted", as VBoxSVC records it.
//
// The stand-in process runs this program again as VBoxHeadless
// (VBOXSIM_TOOL=VBoxHeadless) with --comment NAME --startvm UUID. It leaves on
// its own once its machine no longer names it as its process or the registry
// is gone (a test's folder removed), so no test leaves processes behind.
namespace VmProcess {

// Starts the machine's process and marks the machine running with it. False,
// with VirtualBox's message, when the process cannot be started.
bool start(Machine& machine);

// The machine no longer runs: its process is told to end once the registry
// holding the new state is saved (MachineStore::save calls endQueued).
void end(Machine& machine);
void endQueued();

// Marks "aborted" every running or paused machine whose process is gone.
void reapDead(QList<Machine>& machines);

// The stand-in VM process itself; returns its exit status.
int run(const QStringList& arguments);

} // namespace VmProcess
