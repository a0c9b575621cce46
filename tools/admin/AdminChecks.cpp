// SPDX-License-Identifier: GPL-3.0-or-later
#include "AdminChecks.h"

#include "support/SystemPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each check returns no value when the text is accepted and a readable reason when it is refused.
std::optional<QString> refuse(const QString& why) {
    return why;
}

// The patterns use \A and \z, so the whole text must match, not just a part of it.
bool matches(const QString& pattern, const QString& text) {
    return QRegularExpression(pattern).match(text).hasMatch();
}

QString quoted(const QString& text) {
    QString shown;
    for (const QChar c : text.left(80))
        shown +=
            c.isPrint() ? QString(c) : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar('0'));
    return QLatin1Char('\'') + shown +
           (text.size() > 80 ? QStringLiteral("...'") : QStringLiteral("'"));
}

// Whether the entry at `path` (not followed) is owned by root or by us and
// writable by its owner alone.
std::optional<QString> ownedSafely(const QString& path) {
    // lstat examines a symbolic link itself, not what it points to.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return refuse(path + QStringLiteral(" cannot be examined"));
    if (info.st_uid != 0 && info.st_uid != geteuid())
        return refuse(path + QStringLiteral(" belongs to uid %1, not root").arg(info.st_uid));
    // A sticky folder of root's (/tmp) lets no one replace what others own.
    const bool stickyRoots = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) && info.st_uid == 0;
    // Links are exempt from the group and other write bits, and so are root's sticky folders such
    // as /tmp.
    if (!S_ISLNK(info.st_mode) && !stickyRoots && (info.st_mode & (S_IWGRP | S_IWOTH)))
        return refuse(path + QStringLiteral(" may be written by others than its owner"));
    return std::nullopt;
}

} // namespace

namespace AdminChecks {

std::optional<QString> nonRootUser(const QString& name) {
    // The name must be 1 to 64 characters, must not begin with '-', must not be "." or "..", and
    // must contain no '/', ':' or control characters.
    if (name.isEmpty() || name.size() > 64 || name.startsWith(QLatin1Char('-')) ||
        name == QLatin1String(".") || name == QLatin1String("..") ||
        !matches(QStringLiteral("\\A[^/:\\x00-\\x1f\\x7f]+\\z"), name))
        return refuse(QStringLiteral("no user name: ") + quoted(name));
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // A lookup error and a missing entry are both treated as no such user.
    if (getpwnam_r(QFile::encodeName(name).constData(), &entry, buffer, sizeof buffer, &found) !=
            0 ||
        !found) {
        // A sandbox (tests, the demo) lays its own users out as /home/<user>.
        if (SystemPaths::isSandboxed() && name != QLatin1String("root") &&
            QFileInfo(SystemPaths::resolve(QStringLiteral("/home/") + name)).isDir())
            return std::nullopt;
        return refuse(QStringLiteral("no such user: ") + quoted(name));
    }
    // Uid 0 is refused whatever the entry's name is.
    if (found->pw_uid == 0)
        return refuse(QStringLiteral("user ") + quoted(name) +
                      QStringLiteral(" is root; nothing runs as root this way"));
    return std::nullopt;
}

std::optional<QString> machineUuid(const QString& text) {
    if (!matches(QStringLiteral("\\A[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-"
                                "[0-9a-fA-F]{12}\\z"),
                 text))
        return refuse(QStringLiteral("no machine UUID: ") + quoted(text));
    return std::nullopt;
}

std::optional<QString> bootOffset(const QString& text) {
    // Accepts "0" or a minus sign with one to three digits and no leading zero: "-5" passes, but
    // "5", "-05" and "-1000" are refused.
    if (!matches(QStringLiteral("\\A(0|-[1-9][0-9]{0,2})\\z"), text))
        return refuse(QStringLiteral("no boot offset (0 to -999): ") + quoted(text));
    return std::nullopt;
}

std::optional<QString> policyBasis(const QString& text) {
    // Only "none" or exactly 64 lower-case hex digits pass; upper-case digits are refused.
    if (text != QLatin1String("none") && !matches(QStringLiteral("\\A[0-9a-f]{64}\\z"), text))
        return refuse(QStringLiteral("no policy digest (64 hexadecimal digits or none): ") +
                      quoted(text));
    return std::nullopt;
}

std::optional<QString> machineCount(const QString& text) {
    bool ok = false;
    const int count = text.toInt(&ok);
    // The pattern also refuses forms toInt would accept, such as " 5" or "+5", and leading zeros
    // such as "007".
    if (!ok || count < 1 || count > 100000 || !matches(QStringLiteral("\\A[1-9][0-9]*\\z"), text))
        return refuse(QStringLiteral("no machine count: ") + quoted(text));
    return std::nullopt;
}

std::optional<QString> trustedProgram(const QString& path) {
    // canonicalFilePath resolves links and is empty when the file does not exist.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        return refuse(path + QStringLiteral(" is missing"));
    if (!QFileInfo(real).isFile() || !QFileInfo(real).isExecutable())
        return refuse(real + QStringLiteral(" is no program"));
    // Checks the resolved file and then each folder above it up to "/"; any entry failing
    // ownedSafely refuses the program.
    for (QString at = real;; at = QFileInfo(at).path()) {
        if (const auto problem = ownedSafely(at))
            return refuse(*problem + QStringLiteral("; ") + path + QStringLiteral(" is not run"));
        if (at == QLatin1String("/"))
            break;
    }
    return std::nullopt;
}

} // namespace AdminChecks
