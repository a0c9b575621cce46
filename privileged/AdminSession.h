// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "privileged/AdminProtocol.h"
#include "privileged/PrivilegeMechanism.h"

#include <QString>
#include <optional>

// One running privileged helper ("bramblet-admin --serve") started with one
// authorisation, answering requests over its standard input and output until
// it is closed (privileged/AdminProtocol.h). The window keeps one for its
// whole life, so the administrator is asked once.
class AdminSession {
public:
    AdminSession() = default;
    // Closes the helper's input (it ends after its current request) and
    // reaps it.
    ~AdminSession();
    AdminSession(const AdminSession&) = delete;
    AdminSession& operator=(const AdminSession&) = delete;

    // Obtains the right through the mechanism, starts the helper with it and
    // waits for the helper's first answer (at most `askSeconds`, for the
    // password to be typed). False, with why in `why` (the mechanism's own
    // words on what happened), when it did not answer.
    bool start(PrivilegeMechanism& mechanism, const QByteArray& helper, int askSeconds,
               QString& why);

    // Sends one request and waits at most `timeoutSeconds` for its answer;
    // nothing when the helper is gone or did not answer in time (the session
    // is then closed).
    std::optional<AdminProtocol::Answer> request(const AdminProtocol::Request& request,
                                                 int timeoutSeconds);

    bool isOpen() const { return m_toHelper >= 0; }

private:
    void close();

    int m_toHelper = -1;
    int m_fromHelper = -1;
    int m_errors = -1;
    pid_t m_pid = -1;
};
