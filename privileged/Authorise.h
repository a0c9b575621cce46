// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "privileged/AdminSession.h"
#include "privileged/PrivilegeMechanism.h"
#include "support/ToolOutcome.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

// Runs the privileged helper's operations (privileged/AdminProtocol.h) with
// administrator rights; the macOS installer still runs shell command lines
// (only as root: the sudo and pkexec mechanisms start nothing but the
// helper). The process has one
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

    // Runs one operation of the privileged helper bramblet-admin: `arguments`
    // (the operation's name first) as its argument list, never a command
    // line, and `input` as its standard input. In session mode the request
    // goes to the session's helper; otherwise each call starts the helper
    // through the mechanism, asking for the right as run does.
    ToolOutcome runOperation(const QStringList& arguments, const QByteArray& input = {},
                             int timeoutSeconds = 0,
                             const std::function<void(const char*, std::size_t)>& onOutput = {});

    // The window's way: the first operation obtains the right once and
    // starts one helper session that answers every later operation without
    // asking again, until the process ends. When the session cannot be
    // started (no polkit agent, no sudo rights, a dismissed dialog) that is
    // told once, with what works instead, and nothing asks again.
    void setSessionMode(bool on);
    // How many times a session was started (tests).
    int sessionStarts() const { return m_sessionStarts; }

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
    ToolOutcome runWith(const std::function<ToolOutcome(AuthorizationRef)>& launch);
    ToolOutcome runInSession(const QByteArray& helper, const QStringList& arguments,
                             const QByteArray& input, int timeoutSeconds,
                             const std::function<void(const char*, std::size_t)>& onOutput);

    bool m_sessionMode = false;
    std::unique_ptr<AdminSession> m_session;
    std::optional<QString> m_sessionFailure;
    int m_sessionStarts = 0;
    QMutex m_sessionLock;
    std::unique_ptr<PrivilegeMechanism> m_mechanism;
    // Machines are read from several threads at once: the reference is made
    // and the right asked for by one of them at a time.
    QMutex m_lock;
    // When the right was last granted or a command last ran with it; invalid
    // until then and after a refusal.
    QElapsedTimer m_lastGranted;
};

// The privileged helper beside this program (bramblet-admin), when it is there.
std::optional<QString> adminHelperPath();

// Runs one helper operation through Authorise::shared(), logging its
// arguments and how it went as runPrivilegedCommand does, and noting a
// failure in the step report being kept.
ToolOutcome runAdminOperation(const QStringList& arguments, const QByteArray& input = {});

// Runs one command through Authorise::shared(), logging the command text and
// then either "Failed!!" (not run) or its output when it printed something.
// A command that failed also logs its exit status (or its time limit or
// signal) and its standard error. The outcome goes to the step report being
// kept, if any (privileged/StepReport.h).
ToolOutcome runPrivilegedCommand(const QString& command);

// runPrivilegedCommand's standard output.
QString runPrivileged(const QString& command);
