// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/Log.h"

#include "support/SystemPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// The log file opened for appending, never through a link at its path (a
// log written as root must not append to whatever file a link names) and
// never anything but a plain file; -1 when it cannot be, told once.
int openLog(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd =
        ::open(name.constData(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        return fd;
    const bool link = fd < 0 && errno == ELOOP;
    if (fd >= 0)
        ::close(fd);
    static std::atomic_bool told{false};
    if (!told.exchange(true)) {
        const QByteArray why = "bramblet: the command log " + name +
                               (link ? QByteArrayLiteral(" is a symbolic link")
                                     : QByteArrayLiteral(" is no plain file")) +
                               "; nothing is written to it\n";
        if (link || fd >= 0)
            std::fwrite(why.constData(), 1, size_t(why.size()), stderr);
    }
    return -1;
}

} // namespace

void log(const QString& message, const QString& file) {
    const QString folder = Logger::logFolder();
    QDir().mkpath(folder);
    const int fd = openLog(folder + QLatin1Char('/') + file);
    if (fd < 0)
        return;
    QString line = message;
    line.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    line.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    const QString stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    const QByteArray bytes = (stamp + QLatin1Char(' ') + line + QLatin1Char('\n')).toUtf8();
    // One write: O_APPEND keeps lines of threads and processes whole.
    [[maybe_unused]] const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
}
