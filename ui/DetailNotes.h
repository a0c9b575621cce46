// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class AutostartConfig;

// What the details pane says about a machine besides its settings: its state
// in words, what will keep it from starting at boot, and why its edit
// controls are greyed.
namespace DetailNotes {

// VirtualBox's machine-readable state ("poweroff", "running", ...) in the
// administrator's language; a state this program does not know shows as
// VirtualBox writes it.
QString stateTitle(const QString& state);

// Warnings for a machine of `user` that is (or is being set) to start at
// boot, one sentence each; none for a machine not set to start. Each check
// adds its own, so a new one slots in beside the others.
QStringList warnings(const AutostartConfig& config, const QString& user, bool startsAtBoot);

// What to say about the start delay Save would write, `delay` seconds: its
// value when the delay field cannot show it (more than `shownMax`), and, for
// a machine to start at boot, a delay the boot service will not wait out.
QStringList delayNotes(qint64 delay, qint64 shownMax, bool startsAtBoot);

// Why a machine in this state takes no edit; empty for a stopped machine.
QString lockedReason(const QString& state);

} // namespace DetailNotes
