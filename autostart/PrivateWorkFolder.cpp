#include "autostart/PrivateWorkFolder.h"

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
    if (!isValid() || name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    const QString path = m_path + QLatin1Char('/') + name;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return {};
    // The file ends up in a system folder where every user's autostart service
    // must read it, whatever the administrator's umask.
    const bool readable = ::fchmod(fd, 0644) == 0;
    const bool written = readable && writeAll(fd, text.toUtf8());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        QFile::remove(path);
        return {};
    }
    return path;
}
