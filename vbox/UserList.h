#pragma once

#include <QString>
#include <QStringList>

// The machine's users as the users script "vboxusers.sh" prints them (names
// separated by whitespace), sorted in ordinal order, duplicates kept. Empty
// when the script is missing, fails or prints nothing; `error`, when given,
// tells the first two apart from a script that found no user (else cleared).
QStringList loadUserNames(QString* error = nullptr);
