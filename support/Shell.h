#pragma once

#include <QString>

// Runs one command line through /bin/sh as the current user, waits for it to
// end and returns its standard output (possibly empty). Standard error is not
// captured; it goes to the program's own standard error.
QString syscmd(const QString& commandLine);

// The value as one shell-quoted word: enclosed in single quotes, each inner
// single quote written as '\''. A POSIX shell turns it back into exactly the
// value, as one argument.
QString shellQuoted(const QString& value);
