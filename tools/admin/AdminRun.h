// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QStringList>

// The helper's operations that run another program: each checks its
// arguments, then becomes that program (exec) with a fixed environment, so
// its output goes straight to the caller. On a refused argument they return
// AdminProtocol::kRefused with why in `err`; 1 when the program cannot run.
namespace AdminRun {

// run-as-user USER VBoxManage ARGUMENT...
// run-as-user USER readvms TOKEN PARALLEL TIMEOUT CAP UUID...
// USER is an existing account other than root; the program is VirtualBox's
// VBoxManage from its trusted folder or Bramblet's machine reader beside this
// helper, started through runasuser.
int runAsUser(const QStringList& arguments, QByteArray& err);

// unit enable|disable|start|daemon-reload|is-enabled: systemctl on the boot
// service's unit only (daemon-reload names none).
int unit(const QStringList& arguments, QByteArray& err);

// journal BOOT: the boot service's journal of that boot (0, -1, ...).
int journal(const QStringList& arguments, QByteArray& err);

} // namespace AdminRun
