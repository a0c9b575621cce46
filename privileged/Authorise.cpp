// SPDX-License-Identifier: GPL-3.0-or-later

#include "privileged/Authorise.h"

#include "privileged/AuthorizationLayer.h"
#include "privileged/StepReport.h"
#include "support/Log.h"

namespace {

// Enough of a failing command's standard error for the log.
constexpr qsizetype kLoggedErrorChars = 4096;
// How long a right granted or used stays trusted without a fresh check.
constexpr qint64 kRightsRecheckMs = 60 * 1000;

} // namespace

Authorise& Authorise::shared() {
    static Authorise instance;
    return instance;
}

Authorise::Authorise() : m_mechanism(makeDefaultMechanism()) {}

Authorise::~Authorise() {
    freeAuthorization(m_auth);
}

void Authorise::setMechanism(std::unique_ptr<PrivilegeMechanism> mechanism) {
    const QMutexLocker locked(&m_lock);
    freeAuthorization(m_auth);
    m_auth = nullptr;
    m_status = 0;
    m_lastGranted.invalidate();
    m_mechanism = std::move(mechanism);
}

ToolOutcome Authorise::run(const QString& command, int timeoutSeconds,
                           const std::function<void(const char*, std::size_t)>& onOutput) {
    const QByteArray commandText = command.toUtf8();
    // A command cut short (or at an embedded zero byte) could do something else
    // entirely, so it is refused before anyone is asked for a password.
    if (commandText.size() > qsizetype(MAX_COMMAND_BYTES) || commandText.contains('\0')) {
        m_status = -1;
        return ToolOutcome::notRun(QStringLiteral("command longer than %1 bytes or holding a "
                                                  "zero byte")
                                       .arg(MAX_COMMAND_BYTES));
    }

    // sudo keeps a granted right for minutes: a right granted or used moments
    // ago is not checked again before each of many commands (one more sudo
    // each). Should it lapse meanwhile, sudo refuses the command without
    // running it, and the command runs once more after a real check. Only a
    // command certainly not run counts as refused: one that may have run (its
    // own failure, a right lapsing while it ran) never runs twice.
    for (int attempt = 0;; ++attempt) {
        AuthorizationRef reference = nullptr;
        bool checked = false;
        {
            // Machines are read on several threads: one of them at a time makes
            // the reference and asks for the right.
            const QMutexLocker locked(&m_lock);
            if (!m_auth)
                m_auth = createAuthorization("", m_mechanism.get());
            if (attempt > 0 || !m_lastGranted.isValid() ||
                m_lastGranted.hasExpired(kRightsRecheckMs)) {
                if (requestAdminRights(m_auth, "", false) != 0 &&
                    requestAdminRights(m_auth, "", true) != 0) {
                    m_status = -1;
                    m_lastGranted.invalidate();
                    return ToolOutcome::notRun(m_mechanism->refusedRights());
                }
                checked = true;
                m_lastGranted.start();
            }
            reference = m_auth;
        }

        // The command itself runs unlocked, so reads of several users overlap.
        ToolOutcome outcome = executeShellCommandOutcome(reference, commandText.constData(),
                                                         timeoutSeconds, onOutput);
        const QMutexLocker locked(&m_lock);
        m_status = outcome.started ? 0 : -1;
        if (outcome.started) {
            m_lastGranted.start();
        } else {
            // Refused: the next command asks afresh; this one once more,
            // unless the launcher asked about it already.
            m_lastGranted.invalidate();
            if (!checked && attempt == 0 && reference == m_auth && !m_mechanism->commandsAsk())
                continue;
        }
        return outcome;
    }
}

QString Authorise::execute(const QString& command) {
    QString output = run(command).output;
    const qsizetype end = output.indexOf(QChar(0));
    if (end >= 0)
        output.truncate(end);
    return output;
}

ToolOutcome runPrivilegedCommand(const QString& command) {
    log(command, Logger::TMP_LOG);
    ToolOutcome outcome = Authorise::shared().run(command);
    const qsizetype end = outcome.output.indexOf(QChar(0));
    if (end >= 0)
        outcome.output.truncate(end);
    if (!outcome.started) {
        log(QStringLiteral("Failed!!"), Logger::TMP_LOG);
        // What sudo said when it refused the command.
        if (!outcome.errorOutput.isEmpty())
            log(outcome.errorOutput.left(kLoggedErrorChars), Logger::TMP_LOG);
    } else {
        if (!outcome.output.isEmpty())
            log(outcome.output, Logger::TMP_LOG);
        if (!outcome.succeeded()) {
            ToolOutcome howOnly = outcome;
            howOnly.errorOutput.clear();
            log(howOnly.failure(), Logger::TMP_LOG);
        }
        if (!outcome.errorOutput.isEmpty())
            log(outcome.errorOutput.left(kLoggedErrorChars), Logger::TMP_LOG);
    }
    StepReport::record(command, outcome);
    return outcome;
}

QString runPrivileged(const QString& command) {
    return runPrivilegedCommand(command).output;
}
