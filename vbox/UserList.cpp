// SPDX-License-Identifier: GPL-3.0-or-later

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
        // One name a line, as the boot scripts read them: a blank in a name
        // never makes two users. A line of blanks alone names no one.
        if (const auto lines = Text::split(run.output, QStringLiteral("\n"), true))
            for (const QString& line : *lines)
                if (!line.trimmed().isEmpty())
                    users << line;
    } else {
        problem = QStringLiteral("the users script vboxusers.sh is missing");
    }
    if (error)
        *error = problem;
    sortNames(users, SortOrder::Ordinal);
    return users;
}
