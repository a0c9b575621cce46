// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/Updater.h"

class QMessageBox;
class QWidget;

// Shows what an update check found in a message box that does not block: a
// newer release with a link to it, "up to date", or why the check failed.
// Returns the box, which deletes itself when closed.
QMessageBox* showUpdateCheckResult(const UpdateCheckResult& result, QWidget* parent = nullptr);
