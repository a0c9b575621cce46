// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

// A private X server (Xvfb) on the first free display from :90, for the life
// of the test program.
class XvfbDisplay {
public:
    // Destruction stops the server, so a display that started is never left behind; stop() returns
    // at once when nothing runs, so calling it again after an explicit stop is harmless.
    ~XvfbDisplay() { stop(); }

    // Tries displays :90 to :129 in turn and takes the first whose server starts and makes its
    // socket. A number is skipped when its socket or lock file already exists, or when Xvfb fails
    // to start within 30 s. On success name() holds ":N"; otherwise problem() says why.
    bool start() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            m_problem = QStringLiteral("Xvfb is not installed");
            return false;
        }
        for (int number = 90; number < 130; ++number) {
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(number);
            if (QFileInfo::exists(socket) || QFileInfo::exists(lock))
                continue;
            m_server.setProgram(xvfb);
            m_server.setArguments({QStringLiteral(":%1").arg(number), QStringLiteral("-screen"),
                                   QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                   QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_server.start();
            if (!m_server.waitForStarted(30000))
                continue;
            // Ready once its socket is there.
            for (int wait = 0; wait < 600 && m_server.state() == QProcess::Running; ++wait) {
                if (QFileInfo::exists(socket)) {
                    m_name = QStringLiteral(":%1").arg(number);
                    return true;
                }
                QThread::msleep(50);
            }
            // A server that never made its socket is stopped before the next number is tried, so
            // m_server is free to start again.
            stop();
        }
        m_problem = QStringLiteral("no free display between :90 and :129");
        return false;
    }

    void stop() {
        if (m_server.state() == QProcess::NotRunning)
            return;
        // A polite terminate comes first; kill follows only if the server has not exited within 5
        // s.
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    const QString& name() const { return m_name; }
    const QString& problem() const { return m_problem; }

private:
    QProcess m_server;
    QString m_name;
    QString m_problem;
};
