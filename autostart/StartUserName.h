// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Whether the boot service's start script can carry a user name: it passes
// each name on as one word to runasuser, which then runs as that user.
namespace StartUserName {

// Why the start script leaves the user out (empty name, a blank or control
// character in it, a leading '-', not UTF-8, or a name other than root with
// user id 0); empty when it carries the name. The script applies the same rule.
QString unsafeReason(const QString& user);

} // namespace StartUserName
