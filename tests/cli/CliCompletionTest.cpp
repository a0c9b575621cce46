// SPDX-License-Identifier: GPL-3.0-or-later

// The bash completion (resources/completion/bramblet-cli.bash), driven as bash
// drives it: COMP_WORDS and COMP_CWORD set, the function run, COMPREPLY read.

#include "CliFixture.h"

#include "cli/CommandTable.h"

#include <QProcess>

namespace {

struct Completion {
    QString registered; // what `complete -p bramblet-cli` says
    QStringList offered;
};

// Completes the last of `words` (the words after the program's name).
Completion completeWords(const QStringList& words) {
    const QString driver = QStringLiteral("source \"$1\" || exit 3\n"
                                          "complete -p bramblet-cli || exit 4\n"
                                          "shift\n"
                                          "COMP_WORDS=(\"$@\")\n"
                                          "COMP_CWORD=$(($# - 1))\n"
                                          "_bramblet_cli\n"
                                          "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    QProcess bash;
    bash.start(QStringLiteral("bash"), QStringList{"--norc", "--noprofile", "-c", driver, "bash",
                                                   BRAMBLET_COMPLETION, BRAMBLET_CLI} +
                                           words);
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
    machine("alice", "Web", true);
    machine("alice", "Web Two");
    machine("alice", "Build");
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
        {{"set", "alice", ""}, {"Build", "Web", "Web\\ Two"}},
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
    };
    for (const Case& c : cases) {
        const Completion got = completeWords(c.words);
        const std::string what = c.words.join(' ').toStdString();
        EXPECT_EQ(got.registered, "complete -F _bramblet_cli bramblet-cli") << what;
        EXPECT_EQ(got.offered, c.offered) << what << ": " << got.offered.join(' ').toStdString();
    }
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
