// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "autostart/AutostartConfig.h"

#include <QMap>
#include <QString>
#include <optional>

// The autostart policy as VirtualBox's VBoxAutostart applies it at boot: the
// default, and the users whose entry it can read. Made from the stored policy
// (what an install writes) or from an installed autostart.cfg (what the next
// boot reads), so the two can be compared and judged by one rule.
struct BootPolicy {
    bool defaultAllow = false;
    QMap<QString, bool> users; // user -> allowed, for entries VirtualBox reads
    // user -> seconds VBoxAutostart waits before the user's machines, when set
    QMap<QString, quint32> startupDelays;
    // Stored users whose names cannot be written to the file (VirtualBox would
    // refuse it), with their stored permission (false when not set); they fall
    // under the default.
    QMap<QString, bool> unwritableUsers;
    // Entries VBoxAutostart refuses when the user of that name runs it, with its
    // message: none of that user's machines start; other users are not affected.
    QMap<QString, QString> refusedEntries;
    // What VBoxAutostart reads past without a word: keys it does not know,
    // repeated keys (the first counts), a start delay written as a block.
    QStringList ignored;

    // What installing the stored policy now would tell VirtualBox.
    static BootPolicy fromStored(const AutostartConfig& config);
    // The file's policy as VBoxAutostart reads it, or nothing with `error` set
    // when VBoxAutostart refuses the file for every user (then no machine
    // starts): a grammar error, an empty file, a default policy it cannot read.
    static std::optional<BootPolicy> fromFile(const QByteArray& text, QString& error);

    // Whether the two make VirtualBox decide the same for every user.
    bool sameDecisions(const BootPolicy& other) const {
        return defaultAllow == other.defaultAllow && users == other.users &&
               startupDelays == other.startupDelays && refusedEntries == other.refusedEntries;
    }
};
