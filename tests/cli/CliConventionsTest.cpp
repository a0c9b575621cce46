// SPDX-License-Identifier: GPL-3.0-or-later

// What every command shares: its own help, the one rule for exit statuses,
// asking before removing, and lines that fit the terminal.

#include "CliFixture.h"

#include "autostart/AutostartConfig.h"
#include "cli/CommandTable.h"
#include "cli/Output.h"

#include <QSet>

// "help COMMAND" and "COMMAND --help" print the same text: that command's
// usage and options, not the other commands'.
TEST_F(CliTest, EachCommandHasItsOwnHelp) {
    for (const CliCommand& command : cliCommands()) {
        const QString name = QLatin1String(command.name);
        const CliRun asked = cli({"help", name});
        const CliRun flag = cli({name, "--help"});
        ASSERT_EQ(asked.code, 0) << command.name << asked.err.toStdString();
        EXPECT_EQ(flag.code, 0) << command.name;
        EXPECT_EQ(flag.out, asked.out) << command.name;
        EXPECT_TRUE(asked.err.isEmpty()) << command.name;
        EXPECT_TRUE(asked.out.contains(QString::fromUtf8(command.usage))) << command.name;
        EXPECT_TRUE(asked.out.contains("--root")) << command.name;
        EXPECT_TRUE(asked.out.contains("Exit status:")) << command.name;
        for (const CliCommand& other : cliCommands()) {
            if (&other != &command) {
                EXPECT_FALSE(asked.out.contains(QString::fromUtf8(other.usage)))
                    << command.name << " shows the help of " << other.name;
            }
        }
        for (const CliOption& option : command.options)
            EXPECT_TRUE(asked.out.contains(QStringLiteral("--") + QLatin1String(option.name)))
                << command.name << " --" << option.name;
    }
    // The uninstall help names --yes; the users help does not.
    EXPECT_TRUE(cli({"help", "uninstall"}).out.contains("--yes"));
    EXPECT_FALSE(cli({"help", "users"}).out.contains("--yes"));
    // The hidden completion command stays out of the general help.
    EXPECT_FALSE(cli({"--help"}).out.contains("complete"));

    for (const QStringList& wrong :
         {QStringList{"help", "frobnicate"}, QStringList{"frobnicate", "--help"},
          QStringList{"help", "vms", "set"}}) {
        const CliRun run = cli(wrong);
        EXPECT_EQ(run.code, 2) << wrong.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << wrong.join(' ').toStdString();
    }
}

// One rule for every command: what is wrong with the command line itself (an
// operand missing or extra, a value of the wrong form or out of range) is a
// usage error, 2, found before anything is looked at; what the host answers
// (no such user or machine, a question declined or not askable, a machine
// that won't start) is a failure, 1. Each command has a row of each kind it can
// meet, and a command added to the table must add its rows.
TEST_F(CliTest, UsageErrorsExitTwoAndFailuresOne) {
    machine("alice", "Web", true);
    struct Case {
        QStringList args;
        int code;
    };
    const Case cases[] = {
        {{"users", "extra"}, 2},
        {{"vms"}, 2},
        {{"vms", "carol"}, 1},
        {{"set", "alice", "Web", "--delay", "61"}, 2},
        {{"set", "alice", "Web", "--delay", "-1"}, 2},
        {{"set", "alice", "Web", "--delay", "soon"}, 2},
        {{"set", "alice", "Nope", "--delay", "5"}, 1},
        {{"set", "carol", "Web", "--delay", "5"}, 1},
        {{"policy", "user", "bob", "--startup-delay", "3601"}, 2},
        {{"policy", "user", "bob", "--startup-delay", "99999999999999999999"}, 2},
        {{"policy", "user", "bob", "--startup-delay", "later"}, 2},
        {{"policy", "default", "maybe"}, 2},
        {{"policy", "user", "carol", "allow"}, 1},
        {{"config", "extra"}, 2},
        {{"status", "extra"}, 2},
        {{"install", "extra"}, 2},
        {{"install"}, 1}, // no terminal to ask on, and no --yes
        {{"uninstall", "extra"}, 2},
        {{"doctor", "extra"}, 2},
        {{"doctor"}, 1}, // Web is set to start, the service is not installed
        {{"export", "extra"}, 2},
        {{"apply"}, 2},
        {{"apply", "a.json", "b.json"}, 2},
        {{"apply", "/nonexistent/document.json"}, 1},
        {{"help", "vms", "set"}, 2},
        {{"complete", "bogus"}, 2},
        {{"complete", "machines", "carol"}, 1},
    };
    QSet<QString> covered;
    for (const Case& c : cases) {
        const CliRun run = cli(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(run.code, c.code) << what << ": " << run.err.toStdString();
        EXPECT_FALSE(run.err.isEmpty() && run.out.isEmpty()) << what << " says nothing";
        // A usage error points to the help; a failure does not.
        EXPECT_EQ(run.err.contains("--help"), c.code == 2) << what << ": " << run.err.toStdString();
        covered.insert(c.args.first());
    }
    for (const CliCommand& command : cliCommands())
        EXPECT_TRUE(covered.contains(QLatin1String(command.name)))
            << command.name << " has no row in this table";
    EXPECT_FALSE(AutostartConfig().isInstalled());
}

TEST_F(CliTest, UninstallAsksAndSaysWhenNothingIsInstalled) {
    // Nothing installed: no question, no removal claimed, nothing run.
    const CliRun nothing = cli({"uninstall"});
    EXPECT_EQ(nothing.code, 0) << nothing.err.toStdString();
    EXPECT_EQ(nothing.out, "The boot service is not installed; nothing was changed.\n");
    EXPECT_TRUE(sandbox.launchctlCalls().isEmpty()) << sandbox.launchctlCalls().toStdString();

    machine("alice", "Web", true);
    ASSERT_EQ(cli({"install", "--yes"}).code, 0);
    ASSERT_TRUE(AutostartConfig().isInstalled());

    const CliRun noTerminal = cli({"uninstall"});
    EXPECT_EQ(noTerminal.code, 1);
    EXPECT_TRUE(noTerminal.err.contains("--yes")) << noTerminal.err.toStdString();
    EXPECT_TRUE(AutostartConfig().isInstalled());

    for (const QByteArray& no : {QByteArray("n\n"), QByteArray("\n"), QByteArray("yess\n")}) {
        const CliRun declined = cliOnTerminal({"uninstall"}, no);
        EXPECT_EQ(declined.code, 1) << no.constData();
        EXPECT_TRUE(declined.out.contains("Uninstall the boot service?"));
        EXPECT_TRUE(declined.out.contains("[y/N]"));
        EXPECT_TRUE(declined.out.contains("cancelled; nothing was changed"));
        EXPECT_TRUE(AutostartConfig().isInstalled());
    }

    const CliRun confirmed = cliOnTerminal({"uninstall"}, "y\n");
    EXPECT_EQ(confirmed.code, 0) << confirmed.out.toStdString();
    EXPECT_TRUE(confirmed.out.contains("Uninstalled the boot service."));
    EXPECT_FALSE(AutostartConfig().isInstalled());
}

TEST(CliWrapping, LongLinesBreakAtSpacesUnderTheirIndent) {
    struct Case {
        QString line;
        int indent;
        int width;
        QString text;
    };
    const Case cases[] = {
        {"short line", 4, 20, "short line\n"},
        {"ok       one two three four", 9, 20, "ok       one two\n         three four\n"},
        // A word longer than the line stands whole, never cut.
        {"problem  /a/very/long/path/with/no/space tail", 9, 20,
         "problem\n         /a/very/long/path/with/no/space\n         tail\n"},
        // Exactly the width fits.
        {"abcd efgh", 2, 9, "abcd efgh\n"},
        {"abcd efgh", 2, 8, "abcd\n  efgh\n"},
        // The spaces at a break go; those inside a line stay.
        {"a  b    c", 0, 5, "a  b\nc\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CliOutput::wrapped(c.line, c.indent, c.width), c.text)
            << c.line.toStdString() << " @" << c.width;
}

// doctor's lines fit 100 columns when not on a terminal (and COLUMNS when set),
// and wrapping loses no word.
TEST_F(CliTest, DoctorLinesFitTheWidth) {
    const QString name =
        "A machine with a very long name that goes on and on past any terminal's edge";
    machine("alice", name, true);
    const CliRun wide = cli({"doctor"}); // COLUMNS=1000: nothing wraps
    ASSERT_EQ(wide.code, 1);
    for (const int columns : {0, 60}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Empty: no width given, and standard output is no terminal.
        env.insert("COLUMNS", columns ? QString::number(columns) : QString());
        const CliRun run = cli({"doctor"}, env);
        ASSERT_EQ(run.code, 1) << run.err.toStdString();
        const int width = columns ? columns : 100;
        QString words;
        for (const QString& line : run.out.split('\n')) {
            // Only a single word too long for any line (a path) may stand out.
            if (line.trimmed().contains(' ')) {
                EXPECT_LE(line.size(), width) << line.toStdString();
            }
            words += line.simplified() + ' ';
        }
        EXPECT_TRUE(words.contains(name + " (alice):")) << run.out.toStdString();
        // More lines than the same report unwrapped: the long ones were broken.
        EXPECT_GT(run.out.count('\n'), wide.out.count('\n')) << width;
    }
}
