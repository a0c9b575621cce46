// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace Text {

// The whitespace characters, for use as a separator set.
extern const QString whitespacechars;

// Cuts the text at every occurrence of any separator character, pieces in
// order; with omitEmpty, empty pieces are dropped. Empty text yields no list
// at all; text made only of separators yields an empty list.
std::optional<QStringList> split(const QString& text, const QString& separators, bool omitEmpty);

// The text with every leading and trailing character of the set removed.
QString trimchars(const QString& text, const QString& set);

// Text from outside made safe for a terminal: every control character (C0
// including line breaks and tabs, DEL, C1), the bidirectional overrides,
// embeddings, isolates and marks, and the line and paragraph separators are
// written visibly as \xHH or \u{HHHH}; a backslash stays as it is. Nothing
// that could move the cursor, change the terminal or reorder the line is left.
QString visible(const QString& text);

// Writes the whole text as UTF-8 to the path, creating or replacing the file.
bool toFile(const QString& text, const QString& path);

} // namespace Text
