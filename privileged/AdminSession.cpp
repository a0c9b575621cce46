// SPDX-License-Identifier: GPL-3.0-or-later
#include "privileged/AdminSession.h"

#include "support/ChildProcess.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sends all of it, never raising SIGPIPE when the helper is gone.
bool sendAll(int fd, const QByteArray& data) {
    const char* at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t sent = ::send(fd, at, size_t(left), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        at += sent;
        left -= sent;
    }
    return true;
}

// What is waiting on a non-blocking descriptor, up to 64 KiB.
QString drain(int fd) {
    QByteArray data;
    char chunk[4096];
    while (data.size() < 65536) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0)
            break;
        data.append(chunk, got);
    }
    return QString::fromUtf8(data);
}

// The exit status of a child that ended, waiting a little for it.
int reap(pid_t pid) {
    int status = 0;
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR)
            return -1;
        QThread::msleep(10);
    }
    return -1;
}

} // namespace

AdminSession::~AdminSession() {
    close();
}

void AdminSession::close() {
    if (m_toHelper >= 0)
        ::close(m_toHelper);
    if (m_fromHelper >= 0)
        ::close(m_fromHelper);
    if (m_errors >= 0)
        ::close(m_errors);
    m_toHelper = m_fromHelper = m_errors = -1;
    if (m_pid > 0)
        reap(m_pid);
    m_pid = -1;
}

bool AdminSession::start(PrivilegeMechanism& mechanism, const QByteArray& helper, int askSeconds,
                         QString& why) {
    close();
    // A launcher that asks by itself (pkexec) asks when the helper starts;
    // sudo is asked first (its dialog), then runs the helper without asking.
    if (!mechanism.commandsAsk() && !mechanism.requestRights(false) &&
        !mechanism.requestRights(true)) {
        why = mechanism.refusedRights();
        return false;
    }
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        why = QStringLiteral("cannot make a channel to the privileged helper");
        return false;
    }
    ChildProcess child;
    child.inputFd = pair[1];
    const bool launched = mechanism.launch(helper, {"--serve"}, child);
    ::close(pair[1]);
    if (!launched) {
        ::close(pair[0]);
        why =
            QStringLiteral("cannot start the privileged helper %1").arg(QString::fromUtf8(helper));
        return false;
    }
    m_toHelper = pair[0];
    m_fromHelper = child.stdoutFd;
    m_errors = child.stderrFd;
    m_pid = child.pid;
    ::fcntl(m_errors, F_SETFL, ::fcntl(m_errors, F_GETFL) | O_NONBLOCK);

    const auto answer = request({{QStringLiteral("--check")}, {}}, askSeconds);
    if (answer && answer->exitStatus == 0)
        return true;
    // It ended (or never answered) before its first answer: what the launcher said.
    const QString said = m_errors >= 0 ? drain(m_errors) : QString();
    const pid_t pid = m_pid;
    m_pid = -1;
    close();
    if (pid > 0)
        ::kill(pid, SIGTERM);
    const int status = pid > 0 ? reap(pid) : -1;
    mechanism.sessionFailed(status, said);
    why = mechanism.refusedRights();
    return false;
}

std::optional<AdminProtocol::Answer> AdminSession::request(const AdminProtocol::Request& request,
                                                           int timeoutSeconds) {
    if (m_toHelper < 0)
        return std::nullopt;
    // A helper that is gone (or a launcher that never started it) is seen
    // here; what it said stays readable for start.
    if (!sendAll(m_toHelper, AdminProtocol::frame(AdminProtocol::encodeRequest(request))))
        return std::nullopt;
    const auto payload = AdminProtocol::readFrame(m_fromHelper, timeoutSeconds);
    const auto answer = payload ? AdminProtocol::decodeAnswer(*payload) : std::nullopt;
    if (!answer) {
        // Out of step with the helper: nothing more can be asked of it.
        if (m_toHelper >= 0)
            ::shutdown(m_toHelper, SHUT_RDWR);
    }
    return answer;
}
