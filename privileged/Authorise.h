#pragma once

#include "privileged/PrivilegeMechanism.h"

#include <QString>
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
    // returns its whole standard output (echoed to our own standard output too).
    // Empty text when the rights are refused or cancelled, the command cannot be
    // started, or the command is longer than 4095 bytes (then it never runs).
    QString execute(const QString& command);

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
};

// Runs one command through Authorise::shared(), logging the command text and
// then either "Failed!!" (not run) or its output when it printed something.
QString runPrivileged(const QString& command);
