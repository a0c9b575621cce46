// SPDX-License-Identifier: GPL-3.0-or-later
#include "AdminFiles.h"

#include "autostart/AutostartConfig.h"
#include "autostart/PolicyFile.h"
#include "autostart/StoredPolicy.h"
#include "privileged/AdminProtocol.h"
#include "support/SystemPaths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder is a system path and is passed through SystemPaths::resolve before use, so in a
// sandbox it lands under the sandbox root.
const QString CONFIG_FOLDER = QStringLiteral("/etc/vbox");
const char* const CONFIG_NAME = "autostart.cfg";
const char* const POLICY_LOCK = ".policy.lock";
// A policy over 64 KiB is refused outright; a configuration over 256 KiB fails acceptableConfig,
// and one found on disk over that size reads as tooLarge in examine.
constexpr qint64 kMaxPolicy = 64 * 1024;
constexpr qint64 kMaxConfig = 256 * 1024;
// How long a writer waits for the others before it gives up.
constexpr int kLockSeconds = 60;

// A descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copying is deleted so each descriptor has exactly one owner; a copy would close the same
    // descriptor twice.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Reads errno at the moment of the call, so it must be built right after the failing call, before
// anything else can change errno.
QByteArray errnoText() {
    return QByteArray(std::strerror(errno));
}

// 128 bits from the system generator as 32 lowercase hexadecimal digits, each half padded to 16: a
// half of 0xff becomes "00000000000000ff". This is the part of a new file's name nobody can guess.
QString randomWord() {
    quint64 words[2];
    QRandomGenerator::system()->fillRange(words);
    return QString::number(words[0], 16).rightJustified(16, QLatin1Char('0')) +
           QString::number(words[1], 16).rightJustified(16, QLatin1Char('0'));
}

// Owner and group become 0 only when running as root; a failed chown is reported on standard error
// but does not fail the write.
void giveToRoot(int fd) {
    // Outside root (a sandbox run by a user) the file stays the user's.
    if (geteuid() == 0 && ::fchown(fd, 0, 0) != 0)
        std::perror("bramblet-admin: chown");
}

// Why the last openFolder failed, naming the path.
QByteArray& folderProblem() {
    // Shared by every openFolder call; callers read it only right after openFolder returned -1.
    static QByteArray problem;
    return problem;
}

// Opens the folder (a resolved path) one level at a time from the root (the
// sandbox root in a sandbox), never through a link or anything else that is
// no folder at any level, making each missing level (root's, 0755). -1, with
// the reason in folderProblem(), otherwise.
int openFolder(const QString& folder, bool create = true) {
    // Only the part of the folder below the resolved root is walked: with root "/sandbox" and
    // folder "/sandbox/etc/vbox", the parts are "etc" and "vbox" and `at` grows "/sandbox/etc",
    // "/sandbox/etc/vbox"; on a host `at` starts empty, giving "/etc".
    const QString base = QDir::cleanPath(SystemPaths::resolve(QStringLiteral("/")));
    const QString clean = QDir::cleanPath(folder);
    const QString below = clean.startsWith(base) ? clean.mid(base.size()) : clean;
    int fd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QString at = base == QLatin1String("/") ? QString() : base;
    for (const QString& part : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (fd < 0)
            break;
        at += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(part);
        // Each level is opened relative to the descriptor of the one above with O_NOFOLLOW and
        // O_DIRECTORY, so a link or non-folder at any level fails the open instead of being
        // followed, and renaming a level already passed cannot redirect the rest of the walk.
        int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A missing level is made only when `create` is set, then reopened with the same flags,
        // given to root and set to 0755 with fchmod, whatever the umask.
        if (next < 0 && errno == ENOENT && create && ::mkdirat(fd, name.constData(), 0755) == 0) {
            next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next >= 0) {
                giveToRoot(next);
                ::fchmod(next, 0755);
            }
        }
        // With `create` off, a missing level gives -1 with errno ENOENT and an empty
        // folderProblem, which removeOwnFile takes as "already gone".
        if (next < 0 && errno == ENOENT && !create) {
            folderProblem().clear();
            ::close(fd);
            errno = ENOENT;
            return -1;
        }
        // Any other failure is worded by what is at the name: a link, something that is no folder,
        // or the open's error, each naming the path reached so far.
        if (next < 0) {
            struct stat info {};
            const bool link = ::fstatat(fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISLNK(info.st_mode);
            const bool other = !link && errno != ENOENT && (errno == ENOTDIR || errno == ELOOP);
            folderProblem() = QFile::encodeName(at) +
                              (link    ? QByteArray(": is a symbolic link; nothing is written "
                                                       "through it")
                               : other ? QByteArray(": is no folder; nothing is written into it")
                                       : ": cannot be opened as a folder: " + errnoText());
            ::close(fd);
            return -1;
        }
        ::close(fd);
        // The upper level is closed and the walk goes on from the one just opened; the deepest
        // level's descriptor is returned and the caller owns it.
        fd = next;
    }
    // Reached with fd < 0 only when the root itself could not be opened.
    if (fd < 0 && folderProblem().isEmpty())
        folderProblem() = QFile::encodeName(folder) + ": cannot be opened: " + errnoText();
    return fd;
}

// Unreadable is the default kind, so every early return from examine after a failed open or read
// reports the entry as unreadable.
enum class Kind { Missing, Regular, Link, Folder, Other, Unreadable };

struct Entry {
    Kind kind = Kind::Unreadable;
    uid_t owner = 0;
    QByteArray content; // a regular file's first `limit` bytes
    // Set when more than `limit` bytes were there; the content then holds only the first `limit`.
    bool tooLarge = false;
};

// Missing and Regular fall to the default; callers name only the other kinds, or say "too large"
// for an oversized regular file.
const char* kindText(Kind kind) {
    switch (kind) {
    case Kind::Folder:
        return "a folder";
    case Kind::Link:
        return "a symbolic link";
    case Kind::Other:
        return "no regular file (a FIFO, device or socket)";
    default:
        return "unreadable";
    }
}

// What is at `name` in the folder, never followed and never opened unless it
// is a regular file; then opened without blocking and read up to `limit` bytes.
Entry examine(int folder, const char* name, qint64 limit) {
    Entry entry;
    struct stat info {};
    // The entry itself is examined, not a link's target; ENOENT means Missing, any other error
    // Unreadable.
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        entry.kind = errno == ENOENT ? Kind::Missing : Kind::Unreadable;
        return entry;
    }
    entry.owner = info.st_uid;
    if (S_ISLNK(info.st_mode))
        entry.kind = Kind::Link;
    else if (S_ISDIR(info.st_mode))
        entry.kind = Kind::Folder;
    else if (!S_ISREG(info.st_mode))
        entry.kind = Kind::Other;
    // Anything but a regular file is reported by kind and never opened, so a FIFO or device is not
    // touched.
    if (!S_ISREG(info.st_mode))
        return entry;
    // O_NONBLOCK keeps the open from hanging if a FIFO replaced the file after fstatat; O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    const Fd fd(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    // The opened file must be the same inode on the same device that fstatat saw; otherwise the
    // entry was swapped in between and stays Unreadable.
    if (!fd.valid() || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_ino != info.st_ino || opened.st_dev != info.st_dev)
        return entry; // swapped meanwhile: unreadable
    entry.owner = opened.st_uid;
    // One byte more than `limit` is read to detect overflow: with limit 65536, a 70000-byte file
    // yields 65537 bytes, so tooLarge is set and the content is cut to 65536.
    QByteArray data(qsizetype(limit + 1), Qt::Uninitialized);
    qsizetype got = 0;
    // Short reads continue, EINTR retries, end of file stops, and any other error leaves the entry
    // Unreadable.
    while (got < data.size()) {
        const ssize_t n = ::read(fd.get(), data.data() + got, size_t(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return entry;
        if (n == 0)
            break;
        got += n;
    }
    entry.tooLarge = got > limit;
    data.truncate(qMin<qsizetype>(got, limit));
    entry.content = data;
    entry.kind = Kind::Regular;
    return entry;
}

// Writes `content` into a new file `prefix`<random> in the folder, root's and
// `mode`, synced; its name, or nothing with why in `err`.
std::optional<QByteArray> writeNew(int folder, const QString& prefix, const QByteArray& content,
                                   mode_t mode, QByteArray& err) {
    // Up to eight random names are tried; only EEXIST moves on to the next one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QByteArray name = QFile::encodeName(prefix + randomWord());
        // O_EXCL guarantees a new file; it stays 0600 until fully written, then takes `mode`, and
        // is synced so the rename that follows publishes complete bytes.
        const Fd fd(::openat(folder, name.constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid() && errno == EEXIST)
            continue;
        if (!fd.valid()) {
            err += "cannot make a new file: " + errnoText() + '\n';
            return std::nullopt;
        }
        const bool written = AdminProtocol::writeFully(fd.get(), content) &&
                             ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
        // Given to root even when the write failed, just before that file is unlinked.
        giveToRoot(fd.get());
        if (!written) {
            err += "cannot write a new file: " + errnoText() + '\n';
            ::unlinkat(folder, name.constData(), 0);
            return std::nullopt;
        }
        return name;
    }
    err += "cannot find a free name for a new file\n";
    return std::nullopt;
}

// Polls a non-blocking exclusive flock every 10 ms for up to kLockSeconds (60000 ms); only
// EWOULDBLOCK and EINTR keep waiting. The lock lasts until its descriptor is closed.
bool waitForLock(int fd) {
    const QDeadlineTimer deadline(kLockSeconds * 1000);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

// Moves what is at `from` to a fresh autostart.cfg.before-bramblet-<random>,
// never over anything; its name, or nothing.
std::optional<QByteArray> keepAside(int folder, const QByteArray& from) {
    // RENAME_NOREPLACE fails with EEXIST rather than overwrite; that retries with a new name, up
    // to eight times, and any other error gives up.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QByteArray backup =
            QByteArray(CONFIG_NAME) + ".before-bramblet-" + randomWord().toLatin1();
        if (::renameat2(folder, from.constData(), folder, backup.constData(), RENAME_NOREPLACE) ==
            0)
            return backup;
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

// Builds the path only for messages, never to open anything.
QByteArray shown(const QString& folder, const QByteArray& name) {
    return QFile::encodeName(folder) + '/' + name;
}

// Only this, a complete regular file owned by root (or by this program's effective uid in a
// sandbox) carrying the rendered header, is overwritten without being kept aside, or removed.
bool isOurs(const Entry& entry) {
    return entry.kind == Kind::Regular && !entry.tooLarge &&
           (entry.owner == 0 || entry.owner == geteuid()) &&
           AutostartConfig::isRenderedConfig(entry.content);
}

} // namespace

namespace AdminFiles {

// The lock descriptor stays open until return, so the digest check and the rename both happen
// while this writer holds the lock.
int writePolicy(const QString& basis, const QByteArray& content, QByteArray& out, QByteArray& err) {
    (void)out;
    if (content.size() > kMaxPolicy || content.contains('\0')) {
        err += "refused: the policy is longer than 64 KiB or holds a zero byte\n";
        return AdminProtocol::kRefused;
    }
    // Only a policy Bramblet's own reader takes in full is stored.
    QString why;
    if (!PolicyFile::parse(content, &why)) {
        err += "refused: the policy is not in its documented form: " + why.toUtf8() +
               "; nothing written\n";
        return AdminProtocol::kRefused;
    }
    const QString file = policyFile();
    const QString folderPath = QFileInfo(file).path();
    const Fd folder(openFolder(folderPath));
    if (!folder.valid()) {
        err += folderProblem() + '\n';
        return 1;
    }
    // The lock file is made 0600 in the folder opened by openFolder; O_NOFOLLOW refuses a link,
    // O_NONBLOCK keeps a FIFO from blocking, and fstat then requires a regular file.
    const Fd lock(::openat(folder.get(), POLICY_LOCK,
                           O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat lockInfo {};
    if (!lock.valid() || ::fstat(lock.get(), &lockInfo) != 0 || !S_ISREG(lockInfo.st_mode)) {
        err += shown(folderPath, POLICY_LOCK) + ": cannot be opened as the writers' lock\n";
        return 1;
    }
    if (!waitForLock(lock.get())) {
        err += shown(folderPath, POLICY_LOCK) + ": another change held it for a minute; " +
               "nothing written\n";
        return 1;
    }
    const QByteArray name = QFile::encodeName(QFileInfo(file).fileName());
    // Reads up to 16 times the policy limit (1 MiB), so an oversized existing file can still be
    // hashed; beyond that it is refused. A missing file leaves currentBytes empty for the digest
    // comparison.
    const Entry current = examine(folder.get(), name.constData(), kMaxPolicy * 16);
    std::optional<QByteArray> currentBytes;
    if (current.kind == Kind::Regular && !current.tooLarge)
        currentBytes = current.content;
    else if (current.kind != Kind::Missing) {
        err += QFile::encodeName(file) + ": is " +
               (current.tooLarge ? QByteArray("too large") : QByteArray(kindText(current.kind))) +
               "; nothing written\n";
        return 1;
    }
    // A basis that no longer matches returns kChangedMeanwhile, distinct from 1, with nothing
    // written.
    if (AdminProtocol::policyDigest(currentBytes) != basis) {
        err += QFile::encodeName(file) + ": changed since it was read; nothing written\n";
        return AdminProtocol::kChangedMeanwhile;
    }
    const auto fresh =
        writeNew(folder.get(), QStringLiteral(".policy.ini.new-"), content, 0644, err);
    if (!fresh)
        return 1;
    // renameat replaces the name in one step, so a reader sees either the whole old policy or the
    // whole new one; on failure the new file is removed.
    if (::renameat(folder.get(), fresh->constData(), folder.get(), name.constData()) != 0) {
        err += QFile::encodeName(file) + ": cannot be replaced: " + errnoText() + '\n';
        ::unlinkat(folder.get(), fresh->constData(), 0);
        return 1;
    }
    ::fsync(folder.get());
    return 0;
}

bool acceptableConfig(const QByteArray& content) {
    return content.size() <= kMaxConfig && AutostartConfig::isRenderedConfig(content);
}

int writeConfig(const QByteArray& content, QByteArray& out, QByteArray& err, ConfigUndo* undo) {
    // Without a caller's record, what would be undone goes into a local that is discarded.
    ConfigUndo ignored;
    if (!undo)
        undo = &ignored;
    if (!acceptableConfig(content)) {
        err += "refused: the configuration is not Bramblet's rendered one (its header) or is "
               "longer than 256 KiB\n";
        return AdminProtocol::kRefused;
    }
    const QString folderPath = SystemPaths::resolve(CONFIG_FOLDER);
    const Fd folder(openFolder(folderPath));
    if (!folder.valid()) {
        err += folderProblem() + '\n';
        return 1;
    }
    const QByteArray target = shown(folderPath, CONFIG_NAME);
    // A round is repeated only when a file appeared at a missing name between examine and the
    // rename; after four such rounds nothing is written.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const Entry there = examine(folder.get(), CONFIG_NAME, kMaxConfig);
        // A link falls through to the "not ours" branch and is swapped aside without being
        // followed.
        if (there.kind == Kind::Folder || there.kind == Kind::Other ||
            there.kind == Kind::Unreadable) {
            err += target + ": is " + kindText(there.kind) +
                   "; it is left as it is and no configuration is written\n";
            return 1;
        }
        const auto fresh =
            writeNew(folder.get(), QStringLiteral("autostart.cfg.new-"), content, 0644, err);
        if (!fresh)
            return 1;
        // Each failure path removes the new file so no .new- file is left behind.
        const auto dropFresh = [&] { ::unlinkat(folder.get(), fresh->constData(), 0); };
        // NOREPLACE keeps a file that appeared meanwhile from being overwritten; success records a
        // change with no `before` and no `keptAs`, so undoConfig removes the file.
        if (there.kind == Kind::Missing) {
            if (::renameat2(folder.get(), fresh->constData(), folder.get(), CONFIG_NAME,
                            RENAME_NOREPLACE) == 0) {
                undo->changed = true;
                return 0;
            }
            dropFresh();
            if (errno == EEXIST)
                continue; // someone put one there meanwhile: look again
            err += target + ": cannot be written: " + errnoText() + '\n';
            return 1;
        }
        if (isOurs(there)) {
            if (::renameat(folder.get(), fresh->constData(), folder.get(), CONFIG_NAME) == 0) {
                undo->changed = true;
                // Bramblet's previous text is kept so undoConfig can write it back.
                undo->before = there.content;
                return 0;
            }
            dropFresh();
            err += target + ": cannot be replaced: " + errnoText() + '\n';
            return 1;
        }
        // Someone else's: swapped with the new one in one step, then kept.
        if (::renameat2(folder.get(), fresh->constData(), folder.get(), CONFIG_NAME,
                        RENAME_EXCHANGE) != 0) {
            dropFresh();
            err += target + ": cannot be replaced: " + errnoText() + '\n';
            return 1;
        }
        // After RENAME_EXCHANGE the name *fresh holds what was there before; keepAside moves it to
        // a before-bramblet name, and when that fails it stays under the .new- name, which is
        // recorded so undoConfig can rename it back.
        undo->changed = true;
        const auto backup = keepAside(folder.get(), *fresh);
        undo->keptAs = backup ? *backup : *fresh;
        const QByteArray owner =
            there.owner == 0 ? QByteArray()
                             : " (it belonged to uid " + QByteArray::number(there.owner) + ")";
        // Still exit 0: the new configuration is in place.
        if (!backup) {
            err += target + ": replaced; what was there" + owner + " is kept as " +
                   shown(folderPath, *fresh) + '\n';
            return 0;
        }
        out += "kept " + shown(folderPath, *backup) + '\n';
        err += target + ": was not written by Bramblet" + owner + "; it is kept as " +
               shown(folderPath, *backup) + '\n';
        return 0;
    }
    err += target + ": keeps changing; no configuration is written\n";
    return 1;
}

bool undoConfig(const ConfigUndo& undo, QByteArray& err) {
    // Nothing was changed, so there is nothing to put back.
    if (!undo.changed)
        return true;
    const QString folderPath = SystemPaths::resolve(CONFIG_FOLDER);
    const Fd folder(::open(QFile::encodeName(folderPath).constData(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid())
        return false;
    // Renaming the kept entry back over the name also drops the new configuration; otherwise the
    // earlier text is written back, or the new file removed when there was none.
    if (!undo.keptAs.isEmpty()) {
        if (::renameat(folder.get(), undo.keptAs.constData(), folder.get(), CONFIG_NAME) == 0)
            return true;
        err += shown(folderPath, CONFIG_NAME) + ": cannot be put back from " + undo.keptAs + '\n';
        return false;
    }
    if (undo.before)
        return replaceOwnFile(folderPath, QString::fromLatin1(CONFIG_NAME), *undo.before, 0644,
                              err);
    return removeOwnFile(folderPath, QString::fromLatin1(CONFIG_NAME));
}

// `ok` stays true when the folder or the file is missing; a link, folder or oversized file sets it
// false.
std::optional<QByteArray> readOwnFile(const QString& folder, const QString& name, bool& ok) {
    ok = true;
    const Fd fd(::open(QFile::encodeName(folder).constData(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        ok = errno == ENOENT;
        return std::nullopt;
    }
    const Entry entry = examine(fd.get(), QFile::encodeName(name).constData(), 16 * 1024 * 1024);
    if (entry.kind == Kind::Missing)
        return std::nullopt;
    // For anything but a regular file the content is empty, so callers must check `ok` before
    // using it.
    ok = entry.kind == Kind::Regular && !entry.tooLarge;
    return entry.content;
}

bool replaceOwnFile(const QString& folder, const QString& name, const QByteArray& content,
                    mode_t mode, QByteArray& err) {
    const Fd fd(openFolder(folder));
    if (!fd.valid()) {
        err += folderProblem() + '\n';
        return false;
    }
    const auto fresh =
        writeNew(fd.get(), QLatin1Char('.') + name + QStringLiteral(".new-"), content, mode, err);
    if (!fresh)
        return false;
    if (::renameat(fd.get(), fresh->constData(), fd.get(), QFile::encodeName(name).constData()) !=
        0) {
        err +=
            shown(folder, QFile::encodeName(name)) + ": cannot be replaced: " + errnoText() + '\n';
        ::unlinkat(fd.get(), fresh->constData(), 0);
        return false;
    }
    return true;
}

bool removeOwnFile(const QString& folder, const QString& name) {
    // With `create` off, a missing folder counts as removed; unlinkat with flag 0 removes a link
    // itself, not its target, and refuses a folder.
    const Fd fd(openFolder(folder, false));
    if (!fd.valid())
        return errno == ENOENT && folderProblem().isEmpty();
    return ::unlinkat(fd.get(), QFile::encodeName(name).constData(), 0) == 0 || errno == ENOENT;
}

int removeConfig(QByteArray& out, QByteArray& err) {
    (void)out;
    const QString folderPath = SystemPaths::resolve(CONFIG_FOLDER);
    const Fd folder(::open(QFile::encodeName(folderPath).constData(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid())
        return errno == ENOENT ? 0 : 1;
    const Entry there = examine(folder.get(), CONFIG_NAME, kMaxConfig);
    if (there.kind == Kind::Missing)
        return 0;
    // Another's configuration is reported on standard error but is no failure: exit 0.
    if (!isOurs(there)) {
        err +=
            shown(folderPath, CONFIG_NAME) + ": was not written by Bramblet; it is left in place\n";
        return 0;
    }
    // ENOENT here means it vanished after examine, counted as removed.
    if (::unlinkat(folder.get(), CONFIG_NAME, 0) != 0 && errno != ENOENT) {
        err += shown(folderPath, CONFIG_NAME) + ": cannot be removed: " + errnoText() + '\n';
        return 1;
    }
    return 0;
}

} // namespace AdminFiles
