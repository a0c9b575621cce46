// SPDX-License-Identifier: GPL-3.0-or-later

#include "privileged/Authorise.h"

#include "privileged/AuthorizationLayer.h"
#include "privileged/StepReport.h"
#include "support/BundlePaths.h"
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
    const QMutexLocker sessionLocked(&m_sessionLock);
    m_session.reset();
    m_sessionFailure.reset();
    m_sessionStarts = 0;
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
    return runWith([&](AuthorizationRef reference) {
        return executeShellCommandOutcome(reference, commandText.constData(), timeoutSeconds,
                                          onOutput);
    });
}

ToolOutcome Authorise::runOperation(const QStringList& arguments, const QByteArray& input,
                                    int timeoutSeconds,
                                    const std::function<void(const char*, std::size_t)>& onOutput) {
    const auto helper = adminHelperPath();
    if (!helper) {
        m_status = -1;
        return ToolOutcome::notRun(
            QStringLiteral("the privileged helper bramblet-admin is missing beside the program"));
    }
    const QByteArray helperPath = helper->toLocal8Bit();
    if (m_sessionMode)
        return runInSession(helperPath, arguments, input, timeoutSeconds, onOutput);
    QList<QByteArray> words;
    for (const QString& argument : arguments)
        words.append(argument.toUtf8());
    return runWith([&](AuthorizationRef reference) {
        return executeOperationOutcome(reference, helperPath, words, input, timeoutSeconds,
                                       onOutput);
    });
}

void Authorise::setSessionMode(bool on) {
    const QMutexLocker locked(&m_sessionLock);
    m_sessionMode = on;
    m_session.reset();
    m_sessionFailure.reset();
}

ToolOutcome Authorise::runInSession(const QByteArray& helper, const QStringList& arguments,
                                    const QByteArray& input, int timeoutSeconds,
                                    const std::function<void(const char*, std::size_t)>& onOutput) {
    // One request at a time goes through the one session.
    const QMutexLocker locked(&m_sessionLock);
    if (!m_session) {
        // Told once; asking again on every read is what a session avoids.
        if (m_sessionFailure)
            return ToolOutcome::notRun(*m_sessionFailure);
        auto session = std::make_unique<AdminSession>();
        QString why;
        ++m_sessionStarts;
        if (!session->start(*m_mechanism, helper, 600, why)) {
            m_sessionFailure = why;
            log(QStringLiteral("administrator session not started: ") + why, Logger::TMP_LOG);
            m_status = -1;
            return ToolOutcome::notRun(why);
        }
        m_session = std::move(session);
    }
    const int limit = timeoutSeconds > 0 ? timeoutSeconds : 960;
    const auto answer = m_session->request({arguments, input}, limit);
    if (!answer) {
        m_session.reset();
        m_sessionFailure = QStringLiteral("the administrator session ended or stopped answering; "
                                          "close and reopen the window to ask again");
        m_status = -1;
        return ToolOutcome::notRun(*m_sessionFailure);
    }
    m_status = 0;
    if (onOutput && !answer->output.isEmpty())
        onOutput(answer->output.constData(), std::size_t(answer->output.size()));
    ToolOutcome outcome;
    outcome.started = true;
    outcome.exitStatus = answer->exitStatus;
    outcome.output = QString::fromUtf8(answer->output);
    outcome.errorOutput = QString::fromUtf8(answer->error);
    return outcome;
}

ToolOutcome Authorise::runWith(const std::function<ToolOutcome(AuthorizationRef)>& launch) {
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
        ToolOutcome outcome = launch(reference);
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

namespace {

// Logs what ran (`shown`) and how it went, and notes a failure in the step
// report being kept.
ToolOutcome logged(const QString& shown, ToolOutcome outcome) {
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
    StepReport::record(shown, outcome);
    return outcome;
}

} // namespace

ToolOutcome runPrivilegedCommand(const QString& command) {
    log(command, Logger::TMP_LOG);
    return logged(command, Authorise::shared().run(command));
}

std::optional<QString> adminHelperPath() {
    return Path::executablePath(AdminProtocol::kHelperName);
}

ToolOutcome runAdminOperation(const QStringList& arguments, const QByteArray& input) {
    const QString shown = QStringLiteral("bramblet-admin ") + arguments.join(QLatin1Char(' '));
    log(shown, Logger::TMP_LOG);
    return logged(shown, Authorise::shared().runOperation(arguments, input));
}

QString runPrivileged(const QString& command) {
    return runPrivilegedCommand(command).output;
}
