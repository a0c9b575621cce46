#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

// /etc/vbox/autostart.cfg as VirtualBox's VBoxAutostart reads it: a tree of
// "key = value" pairs and "key = { ... }" blocks. Blanks and tabs are skipped,
// '#' starts a comment to the end of the line, ',' may separate pairs, and
// keys and values are identifiers of ASCII letters, digits, '_' and '.'. Any
// other character fails the parse of the whole file.
struct CfgNode {
    QString key;
    std::optional<QString> value; // a "key = value" pair
    QList<CfgNode> children;      // a "key = { ... }" block

    bool isBlock() const { return !value.has_value(); }
    // The first child with that key, as VirtualBox looks keys up; or null.
    const CfgNode* find(const QString& childKey) const;
};

// The file's top-level pairs and blocks, or nothing with `error` set to the
// message VirtualBox prints.
std::optional<CfgNode> parseAutostartCfg(const QByteArray& text, QString& error);
