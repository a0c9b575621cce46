// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/ToolOutcome.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>

// Runs VirtualBox's command-line tool as one user and hands back what it printed.
class VBoxManage {
public:
    explicit VBoxManage(const QString& user) : m_user(user) {}

    // Where the host profile finds the tool (beneath the sandbox root when one is set).
    static QString toolPath();
    // toolPath() as a shell word.
    static QString toolWord();
    static const QString RUNASUSER;

    // `arguments` is the tool's argument text, quoted by the caller. Runs the
    // tool through a shell that execs it, for the logged-in user directly,
    // otherwise through runasuser with administrator rights, ended past the
    // VirtualBox time limit (ToolTimeout). How it went: the standard output,
    // the tool's own message on standard error, the exit status, or why it
    // did not run (runasuser missing, rights refused, timed out).
    ToolOutcome runForOutcome(const QString& arguments) const;

    // runForOutcome's standard output, or empty text.
    QString run(const QString& arguments) const { return runForOutcome(arguments).output; }

    // The tool with these arguments, each one word: started directly, without
    // a shell, for the logged-in user; otherwise as runForOutcome does.
    ToolOutcome read(const QStringList& arguments) const;

    // Runs `argv` (a program, then its arguments) as the user: directly for
    // the logged-in user, otherwise as `exec runasuser USER 'exec TEXT'` with
    // administrator rights, where `text` is the same program and arguments as
    // shell words. Ended past `timeoutSeconds`; each chunk of standard output
    // also goes to `onOutput` as it arrives, when given.
    ToolOutcome
    runProgram(const QStringList& argv, const QString& text, int timeoutSeconds,
               const std::function<void(const char*, std::size_t)>& onOutput = {}) const;

    // The privileged command line that runs `text` as the user through runasuser.
    QString privilegedCommand(const QString& runasuser, const QString& text) const;

    QString m_user;
};

// The login name of the account running the program.
QString loginName();
