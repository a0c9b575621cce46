// SPDX-License-Identifier: GPL-3.0-or-later

// The bash completion (resources/completion/bramblet-cli.bash), driven as bash
// drives it with bash-completion loaded: COMP_LINE, COMP_POINT, COMP_WORDS and
// COMP_CWORD set, the function run, COMPREPLY read.

#include "CliFixture.h"

#include "cli/CommandTable.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString kBashCompletion = QStringLiteral("/usr/share/bash-completion/bash_completion");

struct Completion {
    QString registered; // what `complete -p bramblet-cli` says
    QStringList offered;
};

// The words bash makes of a command line for completion: split at blanks and,
// outside quotes, at "=" and ":", each of those a word of its own; a quoted
// or escaped part stays in its word as typed.
QStringList compWords(const QString& line) {
    QStringList words{QString()};
    QChar quote;
    bool escaped = false;
    bool afterBreak = false;
    for (const QChar c : line) {
        if (escaped || !quote.isNull()) {
            words.last() += c;
            if (escaped)
                escaped = false;
            else if (c == quote)
                quote = QChar();
            else if (c == '\\' && quote == '"')
                escaped = true;
            continue;
        }
        if (c == ' ') {
            if (!words.last().isEmpty())
                words << QString();
            afterBreak = false;
            continue;
        }
        const bool isBreak = c == '=' || c == ':';
        if (!words.last().isEmpty() && (isBreak || afterBreak))
            words << QString();
        words.last() += c;
        afterBreak = isBreak;
        if (c == '\\')
            escaped = true;
        else if (c == '"' || c == '\'')
            quote = c;
    }
    return words;
}

// Completes the end of `line` (what follows the program's name), run in `cwd`.
Completion completeLine(const QString& line, const QString& cwd = QString()) {
    const QString driver =
        QStringLiteral("source \"$1\" || exit 3\n"
                       "source \"$2\" || exit 3\n"
                       "complete -p bramblet-cli || exit 4\n"
                       "COMP_LINE=$3\n"
                       "COMP_POINT=${#COMP_LINE}\n"
                       "shift 3\n"
                       "COMP_WORDS=(\"$@\")\n"
                       "COMP_CWORD=$(($# - 1))\n"
                       "_bramblet_cli bramblet-cli \"${COMP_WORDS[COMP_CWORD]}\"\n"
                       "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    const QString program = QStringLiteral(BRAMBLET_CLI);
    QProcess bash;
    if (!cwd.isEmpty())
        bash.setWorkingDirectory(cwd);
    bash.start(QStringLiteral("bash"),
               QStringList{"--norc", "--noprofile", "-c", driver, "bash", kBashCompletion,
                           BRAMBLET_COMPLETION, program + ' ' + line, program} +
                   compWords(line));
    bash.closeWriteChannel();
    Completion result;
    if (!bash.waitForFinished(60000) || bash.exitCode() != 0) {
        bash.kill();
        bash.waitForFinished();
        result.registered = "failed: " + QString::fromUtf8(bash.readAllStandardError());
        return result;
    }
    QStringList lines = QString::fromUtf8(bash.readAllStandardOutput()).split('\n');
    result.registered = lines.takeFirst();
    lines.removeAll(QString());
    result.offered = lines;
    return result;
}

} // namespace

TEST_F(CliTest, BashCompletesCommandsOptionsUsersAndMachines) {
    if (!QFileInfo::exists(kBashCompletion))
        GTEST_SKIP() << "bash-completion is not installed (scripts/setup.sh installs it)";
    machine("alice", "Web", true);
    machine("alice", "Web Two");
    machine("alice", "Build");
    machine("alice", "Tag:v1");
    machine("bob", "Mail");
    struct Case {
        QStringList words;
        QStringList offered;
    };
    // Every command the help lists, in its order; not the hidden one.
    QStringList commands;
    for (const CliCommand& command : cliCommands())
        if (!command.hidden)
            commands << QLatin1String(command.name);
    ASSERT_TRUE(commands.contains("help"));
    ASSERT_FALSE(commands.contains("complete"));
    const Case cases[] = {
        {{""}, commands},
        {{"po"}, {"policy"}},
        {{"help", "un"}, {"uninstall"}},
        {{"vms", ""}, {"alice", "bob"}},
        {{"vms", "b"}, {"bob"}},
        {{"set", "alice", ""}, {"Build", "Tag:v1", "Web", "Web\\ Two"}},
        {{"set", "alice", "We"}, {"Web", "Web\\ Two"}},
        {{"set", "alice", "Web\\ "}, {"Web\\ Two"}},
        {{"set", "bob", ""}, {"Mail"}},
        {{"set", "carol", ""}, {}},
        {{"set", "--delay", "5", "alice", "B"}, {"Build"}},
        {{"set", "alice", "Web", "--stop"}, {"--stop-type"}},
        {{"set", "alice", "Web", "--stop-type", "s"}, {"savestate"}},
        {{"set", "alice", "Web", "--autostart", ""}, {"on", "off"}},
        {{"uninstall", "--y"}, {"--yes"}},
        {{"vms", "--y"}, {}},
        {{"--ho"}, {"--host"}},
        {{"--host", ""}, {"macos", "linux"}},
        {{"policy", ""}, {"default", "user"}},
        {{"policy", "default", ""}, {"allow", "deny"}},
        {{"policy", "user", "a"}, {"alice"}},
        {{"policy", "user", "alice", "d"}, {"deny", "default"}},
        {{"status", ""}, {}},
        // An option's value after "=", and a word bash breaks at "=" or ":".
        {{"set", "alice", "Web", "--stop-type=sa"}, {"savestate"}},
        {{"set", "alice", "Web", "--autostart="}, {"on", "off"}},
        {{"--host=li"}, {"linux"}},
        {{"--host=linux", "vms", "b"}, {"bob"}},
        {{"set", "alice", "Tag:"}, {"v1"}},
        // A quoted word: completed within its quote, which bash then closes.
        {{"set", "alice", "\"Web T"}, {"Web Two"}},
        {{"set", "alice", "'We"}, {"Web", "Web Two"}},
        {{"set", "\"al"}, {"alice"}},
        {{"set", "'alice'", "B"}, {"Build"}},
    };
    for (const Case& c : cases) {
        const Completion got = completeLine(c.words.join(' '));
        const std::string what = c.words.join(' ').toStdString();
        EXPECT_EQ(got.registered, "complete -F _bramblet_cli bramblet-cli") << what;
        EXPECT_EQ(got.offered, c.offered) << what << ": " << got.offered.join(' ').toStdString();
    }
}

// apply's document is a file: offered as bash-completion offers files.
TEST_F(CliTest, BashCompletesApplyWithFiles) {
    if (!QFileInfo::exists(kBashCompletion))
        GTEST_SKIP() << "bash-completion is not installed (scripts/setup.sh installs it)";
    QTemporaryDir cwd;
    ASSERT_TRUE(cwd.isValid());
    ASSERT_TRUE(QDir(cwd.path()).mkdir("fleet"));
    for (const char* name : {"fleet.json", "other.json", "my host.json"}) {
        QFile file(cwd.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // In the folder's order, which bash sorts when it shows them.
    const auto files = [&cwd](const QString& line) {
        QStringList offered = completeLine(line, cwd.path()).offered;
        offered.sort();
        return offered;
    };
    EXPECT_EQ(files("apply fl"), (QStringList{"fleet", "fleet.json"}));
    EXPECT_EQ(files("apply my"), (QStringList{"my host.json"}));
    // (A name begun in quotes is bash-completion's own to complete: its file
    // completion needs readline, which a shell without a terminal has not.)
    EXPECT_EQ(files("--root=fl"), (QStringList{"fleet"}));
    // Its options are still options, and a second operand gets nothing.
    EXPECT_EQ(completeLine("apply --ch", cwd.path()).offered, (QStringList{"--check"}));
    EXPECT_EQ(completeLine("apply fleet.json ", cwd.path()).offered, QStringList{});
}

// The machines of another user come only where they are readable without a
// password; the query never asks and never waits for an answer.
TEST_F(CliTest, CompletionQueryNeverAsks) {
    machine("bob", "Mail");
    const CliRun machines = cli({"complete", "machines", "bob"});
    EXPECT_EQ(machines.code, 0) << machines.err.toStdString();
    EXPECT_EQ(machines.out, "Mail\n");
    // A name with a line break would forge a second word: it is left out.
    machine("bob", "Two\nLines");
    EXPECT_EQ(cli({"complete", "machines", "bob"}).out, "Mail\n");
    const CliRun options = cli({"complete", "options", "uninstall"});
    EXPECT_TRUE(options.out.split('\n').contains("--yes")) << options.out.toStdString();
}
