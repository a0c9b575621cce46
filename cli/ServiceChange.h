// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class AutostartConfig;
struct InstallPlan;

// The CLI's one way to put the boot service in place or take it away: runs
// the steps, then checks that every installed piece is there (or gone).
namespace ServiceChange {

// Installs as the plan says. kExitOk, or kExitFailed after naming each
// failed step or missing piece. `notes`: what the administrator should know
// of although nothing failed.
int install(AutostartConfig& config, const InstallPlan& plan, bool startVMs, QStringList* notes);

// Removes the boot service. kExitOk, or kExitFailed after naming each failed
// step or remaining piece.
int uninstall(AutostartConfig& config, QStringList* notes);

// The notes as lines of text.
QString notesText(const QStringList& notes);

} // namespace ServiceChange
