// SPDX-License-Identifier: GPL-3.0-or-later

// The command table and the parser it feeds: a command added to the table must
// be reachable, documented, and must not change what an option means elsewhere.

#include "cli/Arguments.h"
#include "cli/CommandTable.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {

// Joins the two halves of the shared option list, so the tests below treat their union as the set
// every command takes.
QList<CliOption> commonOptions() {
    return commonOptionsFirst() + commonOptionsLast();
}

} // namespace

// The parser knows each option name once, so two commands giving one name
// different forms would silently change one of them.
TEST(CliCommandTable, AnOptionMeansOneThingInEveryCommand) {
    // Long name to the latest definition met; it is seeded with the shared options so the first
    // command that names one can already be compared.
    QHash<QString, CliOption> seen;
    // One-letter form to the long name that owns it; two long names claiming one letter would make
    // that letter ambiguous to the parser.
    QHash<QChar, QString> shortNames;
    for (const CliOption& option : commonOptions()) {
        seen.insert(QLatin1String(option.name), option);
        if (option.shortName)
            shortNames.insert(QLatin1Char(option.shortName), QLatin1String(option.name));
    }
    // Walks every option of every command in table order, checking each against what earlier
    // commands declared.
    for (const CliCommand& command : cliCommands())
        for (const CliOption& option : command.options) {
            const QString name = QLatin1String(option.name);
            const std::string where = std::string(command.name) + " --" + option.name;
            // A command may not declare a shared option itself, even with identical fields,
            // because the parser already knows that name from the shared list.
            for (const CliOption& common : commonOptions())
                EXPECT_NE(name, QLatin1String(common.name))
                    << where << " redefines an option every command takes";
            // Only the latest prior definition is compared, but since each one was checked against
            // its predecessor, agreement spreads along the chain to all of them.
            if (seen.contains(name)) {
                EXPECT_EQ(seen[name].takesValue, option.takesValue) << where;
                EXPECT_EQ(seen[name].shortName, option.shortName) << where;
            }
            seen.insert(name, option);
            if (option.shortName) {
                const QChar letter = QLatin1Char(option.shortName);
                // The letter must be free or already belong to this same long name, so two
                // commands may both give -y to "yes" but not to different names.
                EXPECT_TRUE(!shortNames.contains(letter) || shortNames[letter] == name)
                    << where << ": -" << option.shortName << " is taken";
                shortNames.insert(letter, name);
            }
        }
}

TEST(CliCommandTable, EveryCommandIsFoundAndDocumented) {
    const QString help = usageText();
    QStringList names;
    for (const CliCommand& command : cliCommands()) {
        const QString name = QLatin1String(command.name);
        // The table keeps every name only once; a repeat is also caught below, because the lookup
        // would return the earlier entry's address.
        EXPECT_FALSE(names.contains(name)) << command.name << " is in the table twice";
        names << name;
        // Pointer identity, not an equal name, proves the lookup returns this very entry of the
        // table.
        EXPECT_EQ(findCommand(name), &command) << command.name;
        ASSERT_NE(command.run, nullptr) << command.name;

        // Its own lines in the "Commands:" section, each a whole line.
        const QString usage = QString::fromUtf8(command.usage);
        // Two spaces, the name, then a space: the layout of the "Commands:" section, so a name
        // cannot match as the prefix of a longer one.
        EXPECT_TRUE(usage.startsWith(QStringLiteral("  ") + name + QLatin1Char(' ')))
            << command.name;
        EXPECT_TRUE(usage.endsWith(QLatin1Char('\n'))) << command.name;
        // A hidden command (the shell's completion) is left out of the help, and only it.
        EXPECT_EQ(help.contains(usage), !command.hidden) << command.name;
        // The per-command help includes the usage even of a hidden command.
        EXPECT_TRUE(commandHelpText(command).contains(usage)) << command.name;

        // Each option it takes is named in its usage or has a line of its own.
        for (const CliOption& option : command.options) {
            const QString longForm = QStringLiteral("--") + QLatin1String(option.name);
            // Either the usage line mentions the long form, or the option has a help string that
            // appears in the general text; a null help with no mention fails.
            EXPECT_TRUE(usage.contains(longForm) ||
                        (option.help && help.contains(QString::fromUtf8(option.help))))
                << command.name << " " << longForm.toStdString() << " is not in the help";
            EXPECT_TRUE(takesOption(command, QLatin1String(option.name))) << command.name;
        }
        // Every command also accepts each shared option.
        for (const CliOption& option : commonOptions())
            EXPECT_TRUE(takesOption(command, QLatin1String(option.name))) << command.name;
    }
    // An unknown name gives a null pointer rather than a fallback command.
    EXPECT_EQ(findCommand(QStringLiteral("frobnicate")), nullptr);
    // Another command's option does not apply.
    EXPECT_FALSE(takesOption(*findCommand(QStringLiteral("users")), QStringLiteral("delay")));
    // The general help is pinned at its first and last words and by its exit-status line.
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: bramblet-cli")));
    EXPECT_TRUE(help.contains(QStringLiteral("Exit status: 0 done, 1 failed")));
    EXPECT_TRUE(help.endsWith(QStringLiteral("(out of range too).\n")));
}

TEST(CliArguments, TakesApartOptionsAndOperands) {
    struct Case {
        QStringList words;
        QStringList positional;
        QString option;               // checked when not empty
        std::optional<QString> value; // its value given last
    };
    // Each row is parsed on its own; "--delay=" yields an empty value, unlike a missing option,
    // which yields none.
    const Case cases[] = {
        // Options stand anywhere; a value may start with '-'.
        {{"set", "alice", "Web", "--delay", "-5"}, {"set", "alice", "Web"}, "delay", "-5"},
        {{"--delay=7", "set", "a", "b"}, {"set", "a", "b"}, "delay", "7"},
        {{"set", "--delay=", "a"}, {"set", "a"}, "delay", ""},
        // The last one given wins.
        {{"set", "--delay", "1", "--delay=2"}, {"set"}, "delay", "2"},
        // "--" ends the options; "-" is an operand.
        {{"set", "--", "--delay", "x"}, {"set", "--delay", "x"}, "delay", std::nullopt},
        {{"-", "users"}, {"-", "users"}, {}, std::nullopt},
        // The one-letter form counts as the long name.
        {{"install", "-y"}, {"install"}, "yes", ""},
        {{"users", "--json"}, {"users"}, "stop-type", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string what = c.words.join(' ').toStdString();
        QString error;
        // On failure the parser returns nothing and fills the error; on success the error must
        // stay empty.
        const auto args = parseArguments(c.words, commandOptions(), error);
        ASSERT_TRUE(args) << what << ": " << error.toStdString();
        EXPECT_TRUE(error.isEmpty()) << what;
        EXPECT_EQ(args->positional, c.positional) << what;
        // An empty option name skips the value check, as for "- users", where only the operands
        // matter.
        if (!c.option.isEmpty()) {
            const QByteArray option = c.option.toLatin1();
            EXPECT_EQ(args->value(option.constData()), c.value) << what;
            // has() must be true exactly when a value exists, so "-y" gives an empty but present
            // value while an absent stop-type gives none.
            EXPECT_EQ(args->has(option.constData()), c.value.has_value()) << what;
        }
    }
}

// The shared options go into fields of their own rather than into the operands, wherever they
// stand around the command name.
TEST(CliArguments, TheCommonOptionsAreSetForMain) {
    QString error;
    const auto args = parseArguments({"--root", "/r", "users", "--settings=s.ini", "--json",
                                      "--host", "linux", "-h", "--version"},
                                     commandOptions(), error);
    ASSERT_TRUE(args) << error.toStdString();
    EXPECT_EQ(args->root, QStringLiteral("/r"));
    EXPECT_EQ(args->settings, QStringLiteral("s.ini"));
    EXPECT_EQ(args->host, QStringLiteral("linux"));
    EXPECT_TRUE(args->json && args->help && args->version);
    EXPECT_EQ(args->positional, QStringList{"users"});
    // Long names in the order given, with "-h" recorded as "help".
    EXPECT_EQ(args->optionsGiven,
              (QStringList{"root", "settings", "json", "host", "help", "version"}));
}

// --start-vms and --no-start-vms: whichever comes last decides.
TEST(CliArguments, LastOfTellsWhichCameLast) {
    // Two opposite flags; only their relative order matters, not how often each appears.
    const QStringList pair{"start-vms", "no-start-vms"};
    struct Case {
        QStringList words;
        QString last;
    };
    const Case cases[] = {
        {{"install"}, {}},
        {{"install", "--start-vms"}, "start-vms"},
        {{"install", "--start-vms", "--no-start-vms"}, "no-start-vms"},
        {{"install", "--no-start-vms", "--yes", "--start-vms"}, "start-vms"},
        {{"--start-vms", "install", "--no-start-vms", "--start-vms"}, "start-vms"},
    };
    // With neither flag given the result is empty; in the last row the flag before the command
    // still counts in the order.
    for (const Case& c : cases) {
        QString error;
        const auto args = parseArguments(c.words, commandOptions(), error);
        ASSERT_TRUE(args) << error.toStdString();
        EXPECT_EQ(args->lastOf(pair), c.last) << c.words.join(' ').toStdString();
    }
}

// Each row must fail with this exact message.
TEST(CliArguments, RefusesWhatItCannotTakeApart) {
    struct Case {
        QStringList words;
        QString error;
    };
    // For "--verbose=1" the message names only the part before '=', while "--=x", whose name is
    // empty, is quoted whole.
    const Case cases[] = {
        {{"set", "a", "b", "--delay"}, "option '--delay' needs a value"},
        {{"users", "--json=yes"}, "option '--json' takes no value"},
        {{"install", "--yes=no"}, "option '--yes' takes no value"},
        {{"users", "--verbose"}, "unknown option '--verbose'"},
        {{"users", "-x"}, "unknown option '-x'"},
        {{"users", "--=x"}, "unknown option '--=x'"},
        {{"users", "--verbose=1"}, "unknown option '--verbose'"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(parseArguments(c.words, commandOptions(), error))
            << c.words.join(' ').toStdString();
        EXPECT_EQ(error, c.error) << c.words.join(' ').toStdString();
    }
}
