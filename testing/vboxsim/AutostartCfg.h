// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>
#include <optional>

// /etc/vbox/autostart.cfg as VirtualBox's VBoxAutostart reads it
// (VBoxAutostartCfg.cpp): a tree of "key = value" pairs and "key = { ... }"
// blocks. The file is read line by line (a line ends at "\n", "\r\n" or a NUL
// byte); blanks and tabs are skipped, '#' starts a comment to the end of the
// line. Tokens are '=', ',', '{', '}' and identifiers of ASCII letters, digits,
// '_' and '.'; any other character reads as an empty identifier, which no rule
// accepts where a key follows. ',' is a token no rule accepts either, so a
// comma anywhere refuses the whole file, and so does an empty file.
struct CfgNode {
    QString key;
    std::optional<QString> value; // a "key = value" pair
    QList<CfgNode> children;      // a "key = { ... }" block

    bool isBlock() const { return !value.has_value(); }
    // The first child with that key, as VirtualBox looks keys up; or null.
    const CfgNode* find(const QString& childKey) const;
};

// The file's top-level pairs and blocks, or nothing with `error` set to the
// message VirtualBox logs (to a release log that does not exist yet when it
// parses, so at boot nobody sees it).
std::optional<CfgNode> parseAutostartCfg(const QByteArray& text, QString& error);
