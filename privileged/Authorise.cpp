#include "privileged/Authorise.h"

#include "privileged/AuthorizationLayer.h"
#include "privileged/StepReport.h"
#include "support/Log.h"

namespace {

// Enough of a failing command's standard error for the log.
constexpr qsizetype kLoggedErrorChars = 4096;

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

    AuthorizationRef reference = nullptr;
    {
        // Machines are read on several threads: one of them at a time makes
        // the reference and asks for the right.
        const QMutexLocker locked(&m_lock);
        if (!m_auth)
            m_auth = createAuthorization("", m_mechanism.get());
        if (requestAdminRights(m_auth, "", false) != 0 &&
            requestAdminRights(m_auth, "", true) != 0) {
            m_status = -1;
            return ToolOutcome::notRun(m_mechanism->refusedRights());
        }
        reference = m_auth;
    }

    // The command itself runs unlocked, so reads of several users overlap.
    ToolOutcome outcome =
        executeShellCommandOutcome(reference, commandText.constData(), timeoutSeconds, onOutput);
    const QMutexLocker locked(&m_lock);
    m_status = outcome.started ? 0 : -1;
    return outcome;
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
