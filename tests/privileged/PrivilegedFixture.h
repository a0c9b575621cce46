// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <fcntl.h>
#include <termios.h>
#include <thread>

#include "privileged/Authorise.h"
#include "support/Log.h"
#include "support/SystemPaths.h"
#include "testing/sandbox/TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <unistd.h>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// What a scripted mechanism was asked, and how it answers.
struct MechanismScript {
    enum class Answer { Grant, Cancel };
    Answer interactiveAnswer = Answer::Grant;
    bool granted = false; // the right as the non-interactive request finds it
    QStringList requests; // "quiet" or "dialog", in order
    int launches = 0;
};

// Grants, refuses or cancels as scripted; starts commands as the current user.
class ScriptedMechanism : public PrivilegeMechanism {
public:
    explicit ScriptedMechanism(std::shared_ptr<MechanismScript> script)
        : m_script(std::move(script)) {}
    bool requestRights(bool interactive) override {
        m_script->requests << (interactive ? "dialog" : "quiet");
        if (interactive)
            m_script->granted = m_script->interactiveAnswer == MechanismScript::Answer::Grant;
        return m_script->granted;
    }
    // As sudo -n does once the right is gone: the command never runs.
    bool launch(const QByteArray& tool, const QList<QByteArray>& arguments,
                ChildProcess& child) override {
        ++m_script->launches;
        if (!m_script->granted)
            return launchDirect("/bin/sh",
                                {"-c", "echo 'sudo: a password is required' >&2; exit 1"}, child);
        return launchDirect(tool, arguments, child);
    }
    std::optional<QString> refusal(const QByteArray&, const QList<QByteArray>&,
                                   ToolOutcome& outcome) override {
        if (m_script->granted || outcome.exitStatus != 1)
            return std::nullopt;
        return QStringLiteral("sudo: a password is required");
    }

private:
    std::shared_ptr<MechanismScript> m_script;
};

// A sandbox root of its own (the command log goes to <root>/logs) and a fresh
// scripted mechanism in the shared Authorise.
class PrivilegedTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        SystemPaths::setSandboxRoot(m_root.path());
        Authorise::shared().setMechanism(std::make_unique<ScriptedMechanism>(m_script));
    }
    void TearDown() override {
        Authorise::shared().setMechanism(makeDirectMechanism());
        SystemPaths::setSandboxRoot(QString());
    }

    QString path(const QString& name) const { return m_root.path() + QLatin1Char('/') + name; }

    // Runs `command` (shell text) as what the privileged helper runs for its
    // journal read: the sandbox's journalctl stand-in is made of it. So the
    // mechanisms are tried with the helper and its argument list, as in use.
    ToolOutcome runAsHelper(const QString& command) const {
        writeExecutable(path(QStringLiteral("usr/bin/journalctl")),
                        QStringLiteral("#!/bin/sh\n") + command + QLatin1Char('\n'));
        return runAdminOperation({QStringLiteral("journal"), QStringLiteral("0")});
    }

    // The command log's entries, timestamps removed.
    QStringList commandLog() const {
        QStringList entries;
        for (const QString& line : readFile(path(QStringLiteral("logs/") + Logger::TMP_LOG))
                                       .split('\n', Qt::SkipEmptyParts))
            entries << line.mid(line.indexOf(' ') + 1);
        return entries;
    }

    // Runs `action` with our standard output sent to a file; returns what arrived.
    QByteArray capturedStdout(const std::function<void()>& action) const {
        const QString file = path(QStringLiteral("stdout.capture"));
        std::fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        FILE* capture = std::fopen(file.toLocal8Bit().constData(), "w");
        dup2(fileno(capture), STDOUT_FILENO);
        action();
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        std::fclose(capture);
        QFile captured(file);
        return captured.open(QIODevice::ReadOnly) ? captured.readAll() : QByteArray();
    }

    // Runs `action` with our standard output on a terminal (a raw
    // pseudo-terminal); returns what arrived there.
    QByteArray capturedTerminal(const std::function<void()>& action) const {
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return "no pseudo-terminal";
        const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        tcgetattr(terminal, &raw);
        cfmakeraw(&raw);
        tcsetattr(terminal, TCSANOW, &raw);
        QByteArray arrived;
        // Read while the action writes: a full terminal buffer would block it.
        std::thread reader([&] {
            char chunk[1024];
            for (ssize_t got; (got = read(master, chunk, sizeof chunk)) > 0;)
                arrived.append(chunk, got);
        });
        std::fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        dup2(terminal, STDOUT_FILENO);
        action();
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        close(terminal); // the last end: the reader sees the hang-up
        reader.join();
        close(master);
        return arrived;
    }

    QTemporaryDir m_root{QDir::tempPath() + QStringLiteral("/bramblet-priv-XXXXXX")};
    std::shared_ptr<MechanismScript> m_script = std::make_shared<MechanismScript>();
    // The command log goes to <root>/logs.
    ScopedEnv m_noLogDir{"BRAMBLET_LOG_DIR", std::nullopt};
};
