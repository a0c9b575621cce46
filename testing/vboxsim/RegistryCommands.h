// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "CommandArgs.h"

namespace SimCommand {

// Each parses its own arguments and returns the command's exit status.
int createVMCommand(Arguments args);
int populateCommand(Arguments args);
int unregisterVMCommand(Arguments args);

} // namespace SimCommand
