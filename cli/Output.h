// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QJsonValue>
#include <QString>

// Where bramblet-cli writes. The core echoes the output of privileged commands
// to standard output; the CLI's own output must stay clean for scripts, so
// claimStandardOutput moves descriptor 1 aside and everything the core prints
// there is discarded (it is logged anyway).
namespace CliOutput {

// Call once, first thing in main.
void claimStandardOutput();

// Text exactly as given, to the real standard output.
void print(const QString& text);
// One compact JSON document and a line feed.
void printJson(const QJsonValue& value);

// "bramblet-cli: <message>" and a line feed on standard error, control
// characters in the message made visible.
void error(const QString& message);
// With JSON errors on (--json), an error is {"error": "<message>"} instead.
void setJsonErrors(bool on);
bool jsonErrors();
// Text exactly as given on standard error (prompts, notes).
void toStderr(const QString& text);

// How many columns a line of text may take: the terminal's width when
// standard output is one, else 100 (COLUMNS, when set, wins either way).
int lineWidth();
// The line broken at spaces into lines of at most `width` columns, each
// after the first starting with `indent` spaces; a word longer than a line
// stands whole on its own line (never cut). Every line ends with a line feed.
QString wrapped(const QString& line, int indent, int width);

} // namespace CliOutput

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
