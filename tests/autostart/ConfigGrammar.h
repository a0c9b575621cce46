// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QMap>
#include <QString>
#include <optional>

// A checker of the grammar VirtualBox's autostart service accepts in
// /etc/vbox/autostart.cfg: keys and values are identifiers of ASCII letters,
// digits, '_' and '.'; a key is followed by '=' and a value or a '{ ... }' block
// of such pairs (',' may separate them); '#' starts a comment running to the end
// of the line. Any other character makes the service reject the whole file.
// On top of the grammar: "default_policy" is allow or deny, every other top-level
// key is a user whose block sets "allow" to true or false, "startup_delay" to a
// decimal number of seconds (32 bits, unsigned), or both; each at most once.
struct UserBlock {
    std::optional<bool> allow = std::nullopt;
    std::optional<quint32> startupDelay = std::nullopt;

    bool operator==(const UserBlock&) const = default;
};

struct AutostartPolicyFile {
    QString defaultPolicy;
    QMap<QString, UserBlock> users;
};

std::optional<AutostartPolicyFile> parseAutostartConfig(const QString& text, QString* error);
