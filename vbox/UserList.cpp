#include "vbox/UserList.h"

#include "support/BundlePaths.h"
#include "support/Shell.h"
#include "support/Text.h"
#include "vbox/VMTables.h"

QStringList loadUserNames(QString* error) {
    QStringList users;
    QString problem;
    if (const auto script = Path::scriptPath(QStringLiteral("vboxusers.sh"))) {
        const ToolOutcome run = runShellCommand(shellQuoted(*script));
        if (!run.succeeded())
            problem = QStringLiteral("the users script failed: ") + run.failure();
        const auto words = Text::split(run.output, Text::whitespacechars, true);
        if (words && !words->isEmpty())
            users = *words;
    } else {
        problem = QStringLiteral("the users script vboxusers.sh is missing");
    }
    if (error)
        *error = problem;
    sortNames(users, SortOrder::Ordinal);
    return users;
}
