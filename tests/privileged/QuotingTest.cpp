// SPDX-License-Identifier: GPL-3.0-or-later

#include "PrivilegedFixture.h"

#include "support/Shell.h"
#include "vbox/VBoxManage.h"

#include <QFile>

namespace {

// A stand-in tool reporting its argument count, then each argument hex-encoded
// on a line of its own (so blanks, line feeds and empty text stay visible).
const char* const ARGUMENT_PRINTER = "#!/bin/sh\n"
                                     "echo \"$#\"\n"
                                     "for a in \"$@\"; do\n"
                                     "  printf '%s' \"$a\" | od -An -v -tx1 | tr -d ' \\n'; echo\n"
                                     "done\n";

QStringList receivedArguments(const QString& output) {
    QStringList lines = output.split('\n');
    if (lines.isEmpty() || lines.takeLast() != QString())
        return {"<output not line-terminated>"};
    bool counted = false;
    const int count = lines.isEmpty() ? -1 : lines.takeFirst().toInt(&counted);
    if (!counted || count != lines.size())
        return {"<argument count does not match>"};
    QStringList arguments;
    for (const QString& hex : lines)
        arguments << QString::fromUtf8(QByteArray::fromHex(hex.toLatin1()));
    return arguments;
}

} // namespace

// The command line VBoxManage::run builds for another user: runasuser, the user
// and the tool command line as shell-quoted words; each value inside the tool
// command line quoted once more. Run through Authorise, it crosses /bin/sh -c
// and then runasuser's shell, and the tool must get every value intact.
TEST_F(PrivilegedTest, QuotedValuesSurviveBothShellsAsOneArgumentEach) {
    const QString printer = path("tool with blank/print-args");
    ASSERT_TRUE(writeExecutable(printer, ARGUMENT_PRINTER));

    const QStringList hostile = {
        "it's",
        "say \"hi\"",
        "$HOME",
        "`id`",
        "$(id)",
        "back\\slash",
        "two  blanks\tand",
        "line\nfeed",
        "",
        "'",
        "'\\''",
        "\"'\"'",
        "; rm -rf /tmp/x",
        "*",
        "-n",
        "gr\u00fcn \u2603 \u65e5\u672c",
    };
    const auto privilegedCommand = [&](const QStringList& values) {
        QString toolCommand = shellQuoted(printer);
        for (const QString& value : values)
            toolCommand += ' ' + shellQuoted(value);
        return QStringLiteral(RUNASUSER_PATH) + ' ' + shellQuoted(loginName()) + ' ' +
               shellQuoted(toolCommand);
    };

    for (const QString& value : hostile) {
        SCOPED_TRACE(value.toStdString());
        EXPECT_EQ(receivedArguments(Authorise::shared().execute(privilegedCommand({value}))),
                  QStringList({value}));
        EXPECT_EQ(Authorise::shared().m_status, 0);
    }
    EXPECT_EQ(receivedArguments(Authorise::shared().execute(privilegedCommand(hostile))), hostile);
}
