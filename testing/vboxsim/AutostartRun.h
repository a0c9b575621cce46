// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "AutostartCfg.h"

// The two halves of VBoxAutostart's work once the policy allowed the user
// (VBoxAutostartStart.cpp and VBoxAutostartStop.cpp). Each returns the exit
// status, which is 0 whatever became of the machines: only a start delay
// VirtualBox cannot read fails the run.

// Starts the user's machines set to start at boot, headless, in the order of
// their start delays (equal delays in reverse registration order), after the
// delay of the user's block (null when the user has none).
int autostartStartMain(const CfgNode* userBlock);

// Applies each running or paused machine's autostop type.
int autostartStopMain();
