#pragma once

#include <QStringList>

// The machine's users as the users script "vboxusers.sh" prints them (names
// separated by whitespace), sorted in ordinal order, duplicates kept. Empty
// when the script is missing or prints nothing.
QStringList loadUserNames();
