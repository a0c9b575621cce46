// SPDX-License-Identifier: GPL-3.0-or-later

#include "autostart/StartUserName.h"

#include <pwd.h>

namespace StartUserName {

// The checks run in order, and the first one that matches gives the reason, so "-a b" reports the
// leading '-' and not the blank.
QString unsafeReason(const QString& user) {
    if (user.isEmpty())
        return QStringLiteral("the name is empty");
    if (user.startsWith(QLatin1Char('-')))
        return QStringLiteral("the name begins with '-'");
    for (const QChar c : user) {
        if (c.isSpace())
            return QStringLiteral("the name holds a blank");
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("the name holds a control character");
        // What a name that is not UTF-8 becomes when read.
        if (c == QChar::ReplacementCharacter)
            return QStringLiteral("the name is not UTF-8");
    }
    // Only names other than root are looked up. An unknown name (no passwd entry) passes, as does
    // any entry with a nonzero uid, but a second account sharing uid 0 is refused.
    if (user != QLatin1String("root")) {
        const QByteArray name = user.toUtf8();
        if (const passwd* entry = getpwnam(name.constData()); entry && entry->pw_uid == 0)
            return QStringLiteral("the name is not root but has user id 0");
    }
    return {};
}

} // namespace StartUserName
