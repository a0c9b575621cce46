#include "support/Shell.h"
#include "support/SystemPaths.h"
#include "support/Text.h"

#include <gtest/gtest.h>

TEST(Text, SplitDropsEmptyPiecesAndTellsEmptyTextApart) {
    EXPECT_FALSE(Text::split(QString(), QStringLiteral("\n"), true).has_value());
    EXPECT_EQ(Text::split(QStringLiteral("\n\n"), QStringLiteral("\n"), true), QStringList());
    EXPECT_EQ(Text::split(QStringLiteral("\nab\n\ncd\n"), QStringLiteral("\n"), true),
              (QStringList{QStringLiteral("ab"), QStringLiteral("cd")}));
    EXPECT_EQ(Text::split(QStringLiteral("a b\tc"), Text::whitespacechars, true),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(Text, TrimcharsTrimsBothEnds) {
    EXPECT_EQ(Text::trimchars(QStringLiteral(" {abc} "), QStringLiteral(" {}")),
              QStringLiteral("abc"));
    EXPECT_EQ(Text::trimchars(QStringLiteral("\"\""), QStringLiteral("\"")), QString());
}

TEST(Shell, SyscmdReturnsStandardOutput) {
    EXPECT_EQ(syscmd(QStringLiteral("printf '%s' hello; echo err >&2")), QStringLiteral("hello"));
    EXPECT_EQ(syscmd(QStringLiteral("printf %s ") + shellQuoted(QStringLiteral("it's $HOME"))),
              QStringLiteral("it's $HOME"));
}

TEST(SystemPaths, SandboxRootPrefixesDataPaths) {
    SystemPaths::setSandboxRoot(QString());
    EXPECT_EQ(SystemPaths::resolve(QStringLiteral("/etc/vbox")), QStringLiteral("/etc/vbox"));
    SystemPaths::setSandboxRoot(QStringLiteral("/tmp/box"));
    EXPECT_EQ(SystemPaths::resolve(QStringLiteral("/etc/vbox")), QStringLiteral("/tmp/box/etc/vbox"));
    EXPECT_EQ(SystemPaths::tool(QStringLiteral("/bin/cp")), QStringLiteral("/bin/cp"));
    SystemPaths::setSandboxRoot(QString());
}
