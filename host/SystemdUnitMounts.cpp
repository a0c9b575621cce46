#include "host/SystemdUnitMounts.h"

namespace SystemdUnit {

QStringList requiredMounts(const QString& unitText) {
    const QString key = QStringLiteral("RequiresMountsFor=");
    QStringList paths;
    for (const QString& line : unitText.split(QLatin1Char('\n'))) {
        if (!line.startsWith(key))
            continue;
        // Blank-separated paths; double quotes group, a backslash takes the next
        // character as it is, and "%%" stands for "%".
        QString path;
        bool inPath = false;
        bool quoted = false;
        for (qsizetype i = key.size(); i < line.size(); ++i) {
            const QChar c = line.at(i);
            if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
                if (inPath)
                    paths << path;
                path.clear();
                inPath = false;
                continue;
            }
            inPath = true;
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            else if (c == QLatin1Char('\\') && i + 1 < line.size())
                path += line.at(++i);
            else if (c == QLatin1Char('%') && i + 1 < line.size() && line.at(i + 1) == c)
                path += line.at(++i);
            else
                path += c;
        }
        if (inPath)
            paths << path;
    }
    return paths;
}

} // namespace SystemdUnit
