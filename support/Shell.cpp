#include "support/Shell.h"

#include <QProcess>

QString syscmd(const QString& commandLine) {
    QProcess shell;
    shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), commandLine});
    if (!shell.waitForStarted(-1))
        return {};
    shell.closeWriteChannel();
    shell.waitForFinished(-1);
    return QString::fromUtf8(shell.readAllStandardOutput());
}

QString shellQuoted(const QString& value) {
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
