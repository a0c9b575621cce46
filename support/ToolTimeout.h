// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Time limits of outside tool runs. No run may wait forever: a VirtualBox whose
// service hangs would otherwise freeze the window or the command line.
namespace ToolTimeout {

// The limits used unless the setting "tool_timeout_seconds" gives another one.
constexpr int kVBoxManageSeconds = 60;
constexpr int kPrivilegedStepSeconds = 300;

// The stored "tool_timeout_seconds" when it holds a positive whole number of
// seconds (it then applies to every tool run), else `defaultSeconds`.
int seconds(int defaultSeconds);

} // namespace ToolTimeout
