// SPDX-License-Identifier: GPL-3.0-or-later

#include "testing/sandbox/HostileNames.h"

// Each entry targets one kind of reader, listed by its label in test names. The terminal entry
// mixes C0 controls, DEL and the C1 character 0x9b, so hasRawControl finds it. The bidi entry
// holds a right-to-left override and an unclosed pair of isolates. The "not utf-8" entry carries
// U+FFFD, the character a UTF-8 decoder leaves for bad bytes.
QList<HostileName> hostileNames() {
    return {
        {"shell", QStringLiteral("a;b|c&d $(touch pwned) `touch pwned` >x <y *?[]{}~#!\\ ")},
        {"quotes", QStringLiteral("it's \"quoted\" ''")},
        {"line breaks", QStringLiteral("first\nsecond\r\nthird")},
        {"terminal", QStringLiteral("esc\x1b]0;owned\x07 \x1b[2J\x08\x7f") + QChar(0x9b) +
                         QStringLiteral("31m")},
        {"bidi", QStringLiteral("abc") + QChar(0x202e) + QStringLiteral("txt.exe") + QChar(0x2066) +
                     QStringLiteral("x") + QChar(0x2069)},
        {"placeholders", QStringLiteral("%1 %2 %3 %L1 %%")},
        {"markup", QStringLiteral("<b>bold</b> <img src=x> <font color=red size=7>big</font>")},
        {"long", QString(5000, QLatin1Char('n'))},
        {"not utf-8", QStringLiteral("bad ") + QChar(0xfffd) + QStringLiteral(" bytes")},
    };
}

// With UUID u the name is `decoy" {u}` + newline + `"decoy`. Quoted into a `"NAME" {UUID}` line,
// it closes a first line ending in u. A second line then opens with its own quoted name.
QString fakeListingLine(const QString& otherUuid) {
    return QStringLiteral("decoy\" {") + otherUuid + QStringLiteral("}\n\"decoy");
}

bool hasRawControl(const QString& text) {
    // toUcs4 gives whole code points, so characters above U+FFFF are never seen as surrogate
    // halves.
    for (const char32_t c : text.toUcs4()) {
        if (c == '\n')
            continue;
        // Tab and CR fall under 0x20. The ranges cover DEL and C1 (0x7f–0x9f), the Arabic letter
        // mark and LRM/RLM, the line and paragraph separators through the embeddings and overrides
        // (0x2028–0x202e), and the isolates (0x2066–0x2069).
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
            (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069))
            return true;
    }
    return false;
}
