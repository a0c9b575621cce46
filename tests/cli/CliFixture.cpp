// SPDX-License-Identifier: GPL-3.0-or-later

#include "CliFixture.h"

#include "support/Shell.h"
#include "support/Text.h"
#include "vbox/VBoxManage.h"

#include <QFile>
#include <QProcess>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

CliRun CliTest::cli(const QStringList& arguments, const QProcessEnvironment& given) const {
    QProcessEnvironment env = given;
    // Tests of what a line says read it whole; the test of wrapping sets its
    // own width (an empty COLUMNS: the width off a terminal).
    if (!env.contains(QStringLiteral("COLUMNS")))
        env.insert(QStringLiteral("COLUMNS"), QStringLiteral("1000"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(BRAMBLET_CLI), arguments);
    // Standard input is closed at once, so a command that prompts reads end of input instead of
    // waiting.
    process.closeWriteChannel();
    CliRun run;
    // After 60 seconds the process is killed and the returned run keeps code -1 with empty output,
    // which fails any exit-code check.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A program ended by a signal reports -1, never a real exit code.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

CliRun CliTest::cliOnTerminal(const QStringList& arguments, const QByteArray& input) const {
    // The strings live in `words` while `argv` points into them, so `words` must not change after
    // `argv` is built.
    std::vector<std::string> words{BRAMBLET_CLI};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    CliRun run;
    int terminal = -1;
    // The child gets the pseudo-terminal as its standard input, output and error, so `out` holds
    // both streams and `err` stays empty.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        return run;
    if (pid == 0) {
        execv(argv[0], argv.data());
        // Reached only if execv fails; the parent then sees exit code 127.
        _exit(127);
    }
    // The terminal keeps the typed line until the program reads it.
    if (write(terminal, input.constData(), size_t(input.size())) < 0)
        return run;
    QByteArray shown;
    char chunk[4096];
    // Reads until the terminal reports end or an error, collecting everything the program printed,
    // including the echoed input.
    for (;;) {
        const ssize_t got = read(terminal, chunk, sizeof chunk);
        if (got <= 0)
            break; // EIO once the program has ended
        shown.append(chunk, got);
    }
    close(terminal);
    int status = 0;
    // Reaps the child; a signal death gives code -1 below.
    waitpid(pid, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = QString::fromUtf8(shown);
    return run;
}

QString CliTest::machine(const QString& user, const QString& name, bool autostart, int delay,
                         const QString& state) {
    // The returned UUID is what the sandbox calls and the tests use to find the machine again.
    const QString uuid = sandbox.createVM(user, name);
    sandbox.setAutostart(user, uuid, autostart, delay);
    if (state != QLatin1String("poweroff"))
        sandbox.setState(user, uuid, state);
    return uuid;
}

QString CliTest::settingsFileOf(const QString& user, const QString& name) const {
    // VirtualBox reports CfgFile in double quotes; the quotes are trimmed away.
    return Text::trimchars(sandbox.vmInfo(user, name).value(QStringLiteral("CfgFile")),
                           QStringLiteral("\""));
}

void CliTest::makeModifyvmIgnored() {
    const QString tool = VBoxManage::toolPath();
    // The real tool is kept beside the script under the .real suffix.
    QFile::rename(tool, tool + QStringLiteral(".real"));
    // The script fails "modifyvm" with an error and exit 1. Every other command is passed, with
    // all its arguments, to the real tool, whose path is shell-quoted so spaces in it survive.
    ASSERT_TRUE(writeExecutable(
        tool, "#!/bin/sh\n"
              "if [ \"$1\" = modifyvm ]; then echo 'VBoxManage: error: settings locked' >&2; "
              "exit 1; fi\n"
              "exec " +
                  shellQuoted(tool + QStringLiteral(".real")) + " \"$@\"\n"));
}
