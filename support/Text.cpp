// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/Text.h"

#include <QFile>

namespace Text {

const QString whitespacechars = QStringLiteral(" \t\n\r\v\f");

// Each separator is one character, so neighbouring separators leave empty pieces. With "," as the
// separator, "a,,b" gives "a", "", "b", and only "a", "b" with omitEmpty. "a," gives "a" and ""
// without omitEmpty.
std::optional<QStringList> split(const QString& text, const QString& separators, bool omitEmpty) {
    if (text.isEmpty())
        return std::nullopt;
    QStringList pieces;
    QString current;
    for (const QChar c : text) {
        if (separators.contains(c)) {
            if (!omitEmpty || !current.isEmpty())
                pieces.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!omitEmpty || !current.isEmpty())
        pieces.append(current);
    return pieces;
}

// The second loop stops at begin, so text made only of set characters comes back empty.
QString trimchars(const QString& text, const QString& set) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && set.contains(text.at(begin)))
        ++begin;
    while (end > begin && set.contains(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

namespace {

bool needsEscape(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
           (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString visible(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    // The text is walked as UCS-4 code points, so a surrogate pair is judged and copied as one
    // character. Code points up to 0xff use two padded hex digits, so a tab becomes "\x09". Higher
    // ones use unpadded hex in braces.
    for (const char32_t c : text.toUcs4()) {
        if (!needsEscape(c))
            shown.append(QString::fromUcs4(&c, 1));
        else if (c <= 0xff)
            shown.append(QStringLiteral("\\x") + QString::number(c, 16).rightJustified(2, u'0'));
        else
            shown.append(QStringLiteral("\\u{") + QString::number(c, 16) + QLatin1Char('}'));
    }
    return shown;
}

// False when the file cannot be opened, a write falls short, or the flush fails. The file is
// truncated at opening, so a failure can leave it empty or partly written.
bool toFile(const QString& text, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = text.toUtf8();
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace Text
