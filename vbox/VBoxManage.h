#pragma once

#include "support/ToolOutcome.h"

#include <QString>

// Runs VirtualBox's command-line tool as one user and hands back what it printed.
class VBoxManage {
public:
    explicit VBoxManage(const QString& user) : m_user(user) {}

    // Where the host profile finds the tool (beneath the sandbox root when one is set).
    static QString toolPath();
    static const QString RUNASUSER;

    // `arguments` is the tool's argument text, quoted by the caller. Runs the
    // tool directly for the logged-in user, otherwise through runasuser with
    // administrator rights, ended past the VirtualBox time limit (ToolTimeout).
    // How it went: the standard output, the tool's own message on standard
    // error, the exit status, or why it did not run (runasuser missing, rights
    // refused, timed out).
    ToolOutcome runForOutcome(const QString& arguments) const;

    // runForOutcome's standard output, or empty text.
    QString run(const QString& arguments) const { return runForOutcome(arguments).output; }

    QString m_user;
};

// The login name of the account running the program.
QString loginName();
