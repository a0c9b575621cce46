#include "vbox/UserList.h"

#include "support/BundlePaths.h"
#include "support/Shell.h"
#include "support/Text.h"
#include "vbox/VMTables.h"

QStringList loadUserNames() {
    QStringList users;
    if (const auto script = Path::scriptPath(QStringLiteral("vboxusers.sh"))) {
        const auto words = Text::split(syscmd(shellQuoted(*script)), Text::whitespacechars, true);
        if (words && !words->isEmpty())
            users = *words;
    }
    sortNames(users, SortOrder::Ordinal);
    return users;
}
