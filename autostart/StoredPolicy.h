// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "autostart/AutostartConfig.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

// The autostart policy as its store holds it, read strictly. What the
// program wrote is taken; anything else is reported once and kept aside, so
// that a later save does not lose it unnoticed. Any damage makes the default
// policy deny: a user whose own entry could not be read must not be let in by
// an "allow" default.
struct StoredPolicy {
    bool defaultPolicy = false;
    // The well-formed user entries; nothing when no value is stored or the
    // value as a whole cannot be read.
    std::optional<QMap<QString, user_attrib>> users;
    // Entries that are not {"allowed": true|false, "startup_delay": N} (either
    // or both), exactly as stored.
    QJsonObject unreadableEntries;
    // A stored value that is not a JSON object at all.
    std::optional<QByteArray> unreadableValue;
    // A stored default policy other than true or false, as written.
    std::optional<QString> unreadablePolicy;
    // A well-formed stored "allow" that counts as deny because of the damage.
    bool allowOverruled = false;
    // Read from the account's own settings, where an earlier version kept it.
    bool fromAccount = false;
    // The host's file is in the earlier form (QSettings holding JSON): read
    // once, and the next save writes it as bramblet-policy(5) describes.
    bool earlierForm = false;
    // Why the host's file is not used at all (not root's alone, no regular
    // file, damaged: with its line number), told once. Nothing of it applies,
    // the default counts as deny, and a save does not replace it.
    std::optional<QString> refused;
};

// The host keeps one policy for every account: a system file everyone can
// read and only administrator rights write (sandbox-resolved).
QString policyFile();

// The host's policy; until the host has one, the policy an account kept in
// its own settings before (told once).
StoredPolicy readStoredPolicy();

// Writes the host's policy with administrator rights, root-owned and 0644, in
// the form bramblet-policy(5) describes (an entry of `users` that is not one
// Bramblet writes is written as a deny, with what it held in a comment);
// then an account's own policy, taken over, is removed from its settings
// (told). False, with why in `error`, when it could not be written.
// The change is stored only when the file is still the one `basis` names
// (policyBasis() as it was read); otherwise nothing is written and
// `changedMeanwhile` is set.
bool writeStoredPolicy(bool defaultPolicy, const QByteArray& users, QString* error,
                       const QString& basis, bool* changedMeanwhile = nullptr);

// The digest of the host's policy file as it is now ("none" when there is none).
QString policyBasis();

// The user entries as they are saved: the map's entries, plus the entries that
// could not be read, unchanged (an entry of the map wins over one of them).
QByteArray encodeUsers(const QMap<QString, user_attrib>& users,
                       const QJsonObject& unreadableEntries);

// A problem with the settings file, on standard error and in the log; each
// message once per process, however often the settings are read.
void reportSettingsProblem(const QString& message);
