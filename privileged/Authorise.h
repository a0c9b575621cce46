// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "privileged/PrivilegeMechanism.h"
#include "support/ToolOutcome.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>

// Runs shell command lines with administrator rights. The process has one
// instance, which keeps the authorization for the life of the process so the
// administrator is asked at most once while the rights stay granted.
class Authorise {
public:
    static Authorise& shared();
    ~Authorise();
    Authorise(const Authorise&) = delete;
    Authorise& operator=(const Authorise&) = delete;

    // Runs the command line through /bin/sh -c with administrator rights and
    // returns its whole standard output (echoed to our own standard output too when that is a
    // terminal). Empty text when the rights are refused or cancelled, the command cannot be
    // started, or the command is longer than 4095 bytes (then it never runs).
    // The standard output is cut at its first zero byte.
    QString execute(const QString& command);

    // Runs the command line as execute does, ended past `timeoutSeconds` (0:
    // the privileged time limit), and tells how it went: not started when the
    // rights are refused, the command is too long or holds a zero byte, it
    // cannot be launched, or sudo refused it. Sets m_status as execute does.
    // Each chunk of standard output goes to `onOutput` as it arrives, when given.
    ToolOutcome run(const QString& command, int timeoutSeconds = 0,
                    const std::function<void(const char*, std::size_t)>& onOutput = {});

    // Replaces how rights are obtained and commands started (tests, the demo).
    // Any authorization held so far is dropped.
    void setMechanism(std::unique_ptr<PrivilegeMechanism> mechanism);

    // The process's authorization reference; null until the first execute.
    AuthorizationRef m_auth = nullptr;
    // 0 when the last attempt started the command, -1 when it did not (refused
    // or cancelled rights, a launch failure, or a command too long to run).
    qint64 m_status = 0;

private:
    Authorise();
    std::unique_ptr<PrivilegeMechanism> m_mechanism;
    // Machines are read from several threads at once: the reference is made
    // and the right asked for by one of them at a time.
    QMutex m_lock;
    // When the right was last granted or a command last ran with it; invalid
    // until then and after a refusal.
    QElapsedTimer m_lastGranted;
};

// Runs one command through Authorise::shared(), logging the command text and
// then either "Failed!!" (not run) or its output when it printed something.
// A command that failed also logs its exit status (or its time limit or
// signal) and its standard error. The outcome goes to the step report being
// kept, if any (privileged/StepReport.h).
ToolOutcome runPrivilegedCommand(const QString& command);

// runPrivilegedCommand's standard output.
QString runPrivileged(const QString& command);
