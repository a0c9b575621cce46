#include "support/Text.h"

#include <QFile>

namespace Text {

const QString whitespacechars = QStringLiteral(" \t\n\r\v\f");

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

QString trimchars(const QString& text, const QString& set) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && set.contains(text.at(begin)))
        ++begin;
    while (end > begin && set.contains(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool toFile(const QString& text, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = text.toUtf8();
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace Text
