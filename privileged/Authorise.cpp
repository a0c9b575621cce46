#include "privileged/Authorise.h"

#include "privileged/AuthorizationLayer.h"
#include "support/Log.h"

Authorise& Authorise::shared() {
    static Authorise instance;
    return instance;
}

Authorise::Authorise() : m_mechanism(makeDefaultMechanism()) {}

Authorise::~Authorise() {
    freeAuthorization(m_auth);
}

void Authorise::setMechanism(std::unique_ptr<PrivilegeMechanism> mechanism) {
    freeAuthorization(m_auth);
    m_auth = nullptr;
    m_status = 0;
    m_mechanism = std::move(mechanism);
}

QString Authorise::execute(const QString& command) {
    const QByteArray commandText = command.toUtf8();
    // A command cut short (or at an embedded zero byte) could do something else
    // entirely, so it is refused before anyone is asked for a password.
    if (commandText.size() > qsizetype(MAX_COMMAND_BYTES) || commandText.contains('\0')) {
        m_status = -1;
        return {};
    }

    if (!m_auth)
        m_auth = createAuthorization("", m_mechanism.get());
    if (requestAdminRights(m_auth, "", false) != 0 && requestAdminRights(m_auth, "", true) != 0) {
        m_status = -1;
        return {};
    }

    QByteArray output;
    m_status = executeShellCommandCapturing(m_auth, commandText.constData(), output);
    if (m_status != 0)
        return {};
    const qsizetype end = output.indexOf('\0');
    if (end >= 0)
        output.truncate(end);
    return QString::fromUtf8(output);
}

QString runPrivileged(const QString& command) {
    log(command, Logger::TMP_LOG);
    Authorise& authorise = Authorise::shared();
    const QString output = authorise.execute(command);
    if (authorise.m_status != 0)
        log(QStringLiteral("Failed!!"), Logger::TMP_LOG);
    else if (!output.isEmpty())
        log(output, Logger::TMP_LOG);
    return output;
}
