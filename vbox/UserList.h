// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

// The machine's users as the users script "vboxusers.sh" prints them (one
// name a line, lines of blanks alone skipped), sorted in ordinal order, duplicates kept. Empty
// when the script is missing, fails or prints nothing; `error`, when given,
// tells the first two apart from a script that found no user (else cleared).
QStringList loadUserNames(QString* error = nullptr);
