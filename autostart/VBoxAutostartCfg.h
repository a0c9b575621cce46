// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// autostart.cfg as VirtualBox's VBoxAutostart parses it (VBoxAutostartCfg.cpp).
// It reads the file line by line (a line ends at "\n", "\r\n" or a NUL byte),
// skips blanks, tabs and '#' comments, and knows the tokens '=', ',', '{', '}'
// and identifiers of ASCII letters, digits, '_' and '.'. Any other character
// reads as an empty identifier that no rule accepts; a ',' is a token no rule
// accepts either; an empty file has no first line. Each of these refuses the
// whole file.
namespace VBoxAutostartCfg {

struct Node {
    QString key;
    std::optional<QString> value; // "key = value"; none: "key = { ... }"
    QList<Node> children;
    int line = 0;

    // The first child with that key: VirtualBox reads no other.
    const Node* find(const QString& wanted) const;
};

// The file's top level, or nothing with `error` set to VirtualBox's message.
std::optional<Node> parse(const QByteArray& text, QString& error);

} // namespace VBoxAutostartCfg
