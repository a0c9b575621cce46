// SPDX-License-Identifier: GPL-3.0-or-later

#include "installers/PrivateWorkFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

PrivateWorkFolder::PrivateWorkFolder(const QString& parent) {
    QByteArray pattern = QFile::encodeName(parent + QStringLiteral("/bramblet-install.XXXXXX"));
    // mkdtemp creates the folder with mode 0700 and fails rather than reuse a name.
    if (::mkdtemp(pattern.data()))
        m_path = QFile::decodeName(pattern);
}

PrivateWorkFolder::~PrivateWorkFolder() {
    if (isValid())
        QDir(m_path).removeRecursively();
}

QString PrivateWorkFolder::writeNewFile(const QString& name, const QString& text) const {
    // The file ends up in a system folder where every user's autostart service
    // must read it, whatever the administrator's umask.
    return writeNew(name, text.toUtf8(), 0644);
}

QString PrivateWorkFolder::copyNewFile(const QString& name, const QString& source,
                                       uint mode) const {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return {};
    return writeNew(name, bytes, mode);
}

QString PrivateWorkFolder::writeNew(const QString& name, const QByteArray& bytes, uint mode) const {
    if (!isValid() || name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    const QString path = m_path + QLatin1Char('/') + name;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    // Set explicitly: the umask must not decide who may read the installed file.
    const bool modeSet = ::fchmod(fd, mode_t(mode)) == 0;
    const bool written = modeSet && writeAll(fd, bytes);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        QFile::remove(path);
        return {};
    }
    return path;
}
