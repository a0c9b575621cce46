// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

// The checks every argument of the helper's operations passes before anything
// is done. Each returns why the argument is refused, or nothing when it is
// fine.
namespace AdminChecks {

// An account that exists and is not root (uid 0), named as the account
// database names it: no leading '-', no '/' or ':', no control character.
std::optional<QString> nonRootUser(const QString& name);

// A machine's UUID: 8-4-4-4-12 hexadecimal digits.
std::optional<QString> machineUuid(const QString& text);

// A boot of the journal: 0 (this one) or a negative whole number down to -999.
std::optional<QString> bootOffset(const QString& text);

// The SHA-256 (64 lowercase hexadecimal digits) of the policy a change was
// based on, or "none" when there was none.
std::optional<QString> policyBasis(const QString& text);

// A number of machines, 1 to 100000.
std::optional<QString> machineCount(const QString& text);

// A program root may hand to another account, or run itself: the file and
// every folder above it, its real path followed, are owned by root (or by
// this program's own account in a sandbox) and writable by no one else.
std::optional<QString> trustedProgram(const QString& path);

} // namespace AdminChecks
