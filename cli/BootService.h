#pragma once

#include <QSet>
#include <QString>

class AutostartConfig;

// The CLI's one way to put the boot service in place or take it away: runs
// the steps, then checks that every installed piece is there (or gone).
namespace BootService {

// Installs for the machines on `volumes`. kExitOk, or kExitFailed after
// naming each failed step or missing piece.
int install(AutostartConfig& config, const QSet<QString>& volumes, bool startVMs, int machineCount);

// Removes the boot service. kExitOk, or kExitFailed after naming each failed
// step or remaining piece.
int uninstall(AutostartConfig& config);

} // namespace BootService
