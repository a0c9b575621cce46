#include "host/SystemdUnitMounts.h"

namespace SystemdUnit {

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
                    i += 3;
                } else
                    path += c.toLatin1();
            }
            paths << QString::fromUtf8(path);
        }
    }
    return paths;
}

} // namespace SystemdUnit
