// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "installers/HostDocument.h"
#include "installers/InstallPlan.h"

namespace HostDocument {

// What an install would know once the plan's policy and machine changes are
// made: the policy and the machines set to start as they would then be, the
// users the document goes past. For `apply --check` and the plan's decision.
struct PredictedInstall {
    AutostartConfig policy;
    InstallFacts facts;
};
PredictedInstall predictedInstall(const HostState& state, const Plan& plan);

// What an install knows now, gathered afresh for the state's users (after
// the plan's changes were made), going past the same users.
InstallFacts freshInstall(const HostState& state, const Plan& plan);

} // namespace HostDocument
