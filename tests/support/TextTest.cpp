// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/Text.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"

#include <gtest/gtest.h>

// With true as the third argument, empty pieces are dropped. A null QString gives no value at all,
// while text made only of separators gives an empty list, so a caller can tell absent text from
// text with nothing in it.
TEST(Text, SplitDropsEmptyPiecesAndTellsEmptyTextApart) {
    EXPECT_FALSE(Text::split(QString(), QStringLiteral("\n"), true).has_value());
    EXPECT_EQ(Text::split(QStringLiteral("\n\n"), QStringLiteral("\n"), true), QStringList());
    EXPECT_EQ(Text::split(QStringLiteral("\nab\n\ncd\n"), QStringLiteral("\n"), true),
              (QStringList{QStringLiteral("ab"), QStringLiteral("cd")}));
    // Any character in whitespacechars separates pieces, so both the space and the tab in "a b\tc"
    // split it.
    EXPECT_EQ(Text::split(QStringLiteral("a b\tc"), Text::whitespacechars, true),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

// Characters of the set are stripped from each end until one outside the set is met; text made
// only of those characters ends up empty.
TEST(Text, TrimcharsTrimsBothEnds) {
    EXPECT_EQ(Text::trimchars(QStringLiteral(" {abc} "), QStringLiteral(" {}")),
              QStringLiteral("abc"));
    EXPECT_EQ(Text::trimchars(QStringLiteral("\"\""), QStringLiteral("\"")), QString());
}

// Only standard output comes back: "err" on standard error is left out, and printf '%s' adds no
// newline. shellQuoted keeps the single quote and $HOME literal through the shell.
TEST(Shell, SyscmdReturnsStandardOutput) {
    EXPECT_EQ(syscmd(QStringLiteral("printf '%s' hello; echo err >&2")), QStringLiteral("hello"));
    EXPECT_EQ(syscmd(QStringLiteral("printf %s ") + shellQuoted(QStringLiteral("it's $HOME"))),
              QStringLiteral("it's $HOME"));
}

// The sandbox root is global state, so it is cleared before and after the test. tool() leaves
// program paths unprefixed even while a root is set.
TEST(SystemPaths, SandboxRootPrefixesDataPaths) {
    SystemPaths::setSandboxRoot(QString());
    EXPECT_EQ(SystemPaths::resolve(QStringLiteral("/etc/vbox")), QStringLiteral("/etc/vbox"));
    SystemPaths::setSandboxRoot(QStringLiteral("/tmp/box"));
    EXPECT_EQ(SystemPaths::resolve(QStringLiteral("/etc/vbox")),
              QStringLiteral("/tmp/box/etc/vbox"));
    EXPECT_EQ(SystemPaths::tool(QStringLiteral("/bin/cp")), QStringLiteral("/bin/cp"));
    SystemPaths::setSandboxRoot(QString());
}

TEST(Text, VisibleWritesEveryTerminalControlAsAnEscape) {
    const struct {
        QString raw;
        QString shown;
    } cases[] = {
        {QStringLiteral("plain name, 'quoted' \\ é"), QStringLiteral("plain name, 'quoted' \\ é")},
        {QStringLiteral("a\x1b]0;t\x07z"), QStringLiteral("a\\x1b]0;t\\x07z")},
        {QStringLiteral("line\nbreak\ttab\r"), QStringLiteral("line\\x0abreak\\x09tab\\x0d")},
        {QStringLiteral("del\x7f") + QChar(0x9b) + QChar(0x85),
         QStringLiteral("del\\x7f\\x9b\\x85")},
        {QStringLiteral("abc") + QChar(0x202e) + QStringLiteral("cba") + QChar(0x2066),
         QStringLiteral("abc\\u{202e}cba\\u{2066}")},
        {QChar(0x200f) + QStringLiteral("rtl") + QChar(0x2028),
         QStringLiteral("\\u{200f}rtl\\u{2028}")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text::visible(c.raw), c.shown) << c.shown.toStdString();
        // The escapes are themselves printable, so a second pass neither doubles backslashes nor
        // changes anything else.
        EXPECT_EQ(Text::visible(c.shown), c.shown) << "showing twice changes nothing";
    }
}
