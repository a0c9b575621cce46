// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStringList>

// Runs one VBoxManage command line (the arguments after the program name) and
// returns the exit status: 0 success, 1 failure, 2 syntax error, as VirtualBox.
int runCommand(const QStringList& arguments);
