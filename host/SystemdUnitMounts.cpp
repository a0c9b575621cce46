// SPDX-License-Identifier: GPL-3.0-or-later

#include "host/SystemdUnitMounts.h"

namespace {

// The longest unit name systemd accepts.
constexpr qsizetype kUnitNameMax = 255;

// The name without the length check; empty for a path that cannot be named.
QString escapedName(const QString& path) {
    // A relative path cannot be named; mountUnitProblem checks this first, so an empty result
    // there means "." or "..".
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    // Blank components go, as systemd simplifies the path first.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // "." and ".." parts are refused, not simplified as blank parts are, and empty tells the
    // caller the path cannot be named.
    if (parts.contains(QStringLiteral(".")) || parts.contains(QStringLiteral("..")))
        return {};
    // Root, whether "/" or "//", leaves no parts and takes systemd's own name for it.
    if (parts.isEmpty())
        return QStringLiteral("-.mount");
    QString name;
    // Escaping works on UTF-8 bytes, so a non-ASCII character becomes one \xNN per byte; "/mnt/my
    // disk" gives "mnt-my\x20disk.mount".
    const QByteArray bytes = parts.join(QLatin1Char('/')).toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        // A dot is plain except as the first byte, so a leading ".x" becomes "\x2ex"; '-' is never
        // plain, so a bare '-' in a name always means '/'.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == ':' || c == '_' || (c == '.' && i > 0);
        if (c == '/')
            name += QLatin1Char('-');
        else if (plain)
            name += QLatin1Char(c);
        else
            name += QStringLiteral("\\x%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
    }
    return name + QStringLiteral(".mount");
}

} // namespace

namespace SystemdUnit {

QString mountUnitProblem(const QString& path) {
    if (!path.startsWith(QLatin1Char('/')))
        return QStringLiteral("it is not an absolute path");
    if (path.contains(QChar::ReplacementCharacter))
        return QStringLiteral("its mount point is not UTF-8, so the unit cannot name it exactly");
    const QString name = escapedName(path);
    if (name.isEmpty())
        return QStringLiteral("its mount point has \".\" or \"..\" parts");
    // The length counts the escaped name with its suffix, so each escaped byte counts four
    // characters.
    if (name.size() > kUnitNameMax)
        return QStringLiteral("its mount unit's name would be longer than the %1 characters "
                              "systemd allows")
            .arg(kUnitNameMax);
    return {};
}

QString mountUnit(const QString& path) {
    return mountUnitProblem(path).isEmpty() ? escapedName(path) : QString();
}

// Unescapes each unit ending in ".mount" on every After= line; other units and lines are skipped.
QStringList waitedMounts(const QString& unitText) {
    const QString key = QStringLiteral("After=");
    const QString suffix = QStringLiteral(".mount");
    QStringList paths;
    for (const QString& line : unitText.split(QLatin1Char('\n'))) {
        if (!line.startsWith(key))
            continue;
        for (const QString& unit :
             line.mid(key.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (!unit.endsWith(suffix))
                continue;
            const QString name = unit.chopped(suffix.size());
            if (name == QLatin1String("-")) {
                paths << QStringLiteral("/");
                continue;
            }
            QByteArray path = "/";
            for (qsizetype i = 0; i < name.size(); ++i) {
                const QChar c = name.at(i);
                if (c == QLatin1Char('-'))
                    path += '/';
                else if (c == QLatin1Char('\\') && i + 3 < name.size() &&
                         name.at(i + 1) == QLatin1Char('x')) {
                    path += char(name.mid(i + 2, 2).toUInt(nullptr, 16));
                    // With the loop's own step, this passes all four characters of "\xNN".
                    i += 3;
                } else
                    path += c.toLatin1();
            }
            // Bytes are decoded together, so a character escaped byte by byte comes back whole.
            paths << QString::fromUtf8(path);
        }
    }
    return paths;
}

} // namespace SystemdUnit
