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
    // tool through a shell that execs it, for the logged-in user directly;
    // another user's run has the words taken apart (quotes only) and goes to
    // the privileged helper as an argument list. Ended past the VirtualBox
    // time limit (ToolTimeout). How it went: the standard output, the tool's
    // own message on standard error, the exit status, or why it did not run.
    ToolOutcome runForOutcome(const QString& arguments) const;

    // runForOutcome's standard output, or empty text.
    QString run(const QString& arguments) const { return runForOutcome(arguments).output; }

    // The tool with these arguments, each one word: started directly, without
    // a shell, for the logged-in user; otherwise through the helper.
    ToolOutcome read(const QStringList& arguments) const;

    // Runs `argv` (a program, then its arguments) as the user: directly for
    // the logged-in user, otherwise as the privileged helper's operation
    // "run-as-user USER" followed by `helperWords` (VBoxManage ARGUMENT...,
    // readvms ..., autostart-db ...): the helper picks the program itself.
    // Ended past `timeoutSeconds`; each chunk of standard output also goes to
    // `onOutput` as it arrives, when given.
    ToolOutcome
    runProgram(const QStringList& argv, const QStringList& helperWords, int timeoutSeconds,
               const std::function<void(const char*, std::size_t)>& onOutput = {}) const;

    QString m_user;

private:
    ToolOutcome
    runPrivilegedAsUser(const QStringList& helperWords, int timeoutSeconds,
                        const std::function<void(const char*, std::size_t)>& onOutput) const;
};

// The login name of the account running the program.
QString loginName();
