// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "autostart/AutostartConfig.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

// The host's policy file as an administrator reads and edits it (bramblet-policy(5)):
//
//   # comment
//   default_policy = deny
//
//   [user alice]
//   allow = true
//   startup_delay = 10
//
// One setting a line, a section per user. A name other than letters, digits
// and "._-" is written in double quotes, with \\ \" \n \t \r and \u{HEX}
// for the characters a reader could not see.
namespace PolicyFile {

struct Policy {
    bool defaultPolicy = false;
    QMap<QString, user_attrib> users;
    // A comment written at the top of a user's section (serialize only).
    QMap<QString, QString> notes;
};

// The file's text; nothing, with why in `error`, for a user name it cannot
// hold (one that is no valid Unicode text).
std::optional<QByteArray> serialize(const Policy& policy, QString* error);

// Reads the file's text strictly: any line it does not know, a setting given
// twice, a value out of range, text that is not UTF-8, or no default_policy
// line is refused, with its line number in `error` ("line 4: ...").
std::optional<Policy> parse(const QByteArray& text, QString* error);

// Whether the text is the earlier form (QSettings' [General] section with
// user_settings as JSON), which is read once and written anew.
bool isEarlierForm(const QByteArray& text);

} // namespace PolicyFile
