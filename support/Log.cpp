#include "support/Log.h"

#include "support/SystemPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

const QString Logger::TMP_LOG = QStringLiteral("bramblet-commands.log");

QString Logger::logFolder() {
    const QString configured = qEnvironmentVariable("BRAMBLET_LOG_DIR");
    if (!configured.isEmpty())
        return configured;
    if (SystemPaths::isSandboxed())
        return SystemPaths::sandboxRoot() + QStringLiteral("/logs");
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/bramblet");
}

void log(const QString& message, const QString& file) {
    const QString folder = Logger::logFolder();
    QDir().mkpath(folder);
    QFile out(folder + QLatin1Char('/') + file);
    if (!out.open(QIODevice::Append | QIODevice::Text))
        return;
    QString line = message;
    line.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    line.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    const QString stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    out.write((stamp + QLatin1Char(' ') + line + QLatin1Char('\n')).toUtf8());
}
