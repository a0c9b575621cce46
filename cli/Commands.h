#pragma once

#include "cli/Arguments.h"

// One function per subcommand. Each takes the parsed command line (the
// command's operands are args.positional after the command word) and returns
// the process's exit status, having printed its result or one error line.
namespace CliCommands {

int users(const CliArguments& args);
int vms(const CliArguments& args);
int set(const CliArguments& args);
int policy(const CliArguments& args);
int config(const CliArguments& args);
int status(const CliArguments& args);
int install(const CliArguments& args);
int uninstall(const CliArguments& args);
int doctor(const CliArguments& args);

} // namespace CliCommands
