// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>

// A one-feed HTTP server on the loopback address: every request gets the same
// answer, then the connection closes.
class FeedServer : public QObject {
public:
    // No port is passed to listen(), so the system picks a free loopback port. Each server
    // therefore has its own port, and url() reads it back.
    explicit FeedServer(QByteArray body, QByteArray status = "200 OK")
        : m_body(std::move(body)), m_status(std::move(status)) {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        m_server.listen(QHostAddress::LocalHost);
    }

    QString url(const QString& path = QStringLiteral("/appcast.xml")) const {
        // The port comes from the running server. Port 40123 with the default path gives a URL
        // ending in ":40123/appcast.xml".
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    int requests() const { return m_requests; }

private:
    void accept() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // With the socket parented to this object, every accepted connection is deleted along
            // with the FeedServer at the end of a test.
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                // Bytes are collected per socket across readyRead signals because a request can
                // arrive in pieces. Only once the blank line ending the headers has come is it
                // treated as a request, and any request body is ignored.
                m_pending[socket] += socket->readAll();
                if (!m_pending[socket].contains("\r\n\r\n"))
                    return;
                // This counts answered requests, not connections or readyRead signals, so tests
                // can assert how many times the feed was fetched.
                ++m_requests;
                socket->write("HTTP/1.1 " + m_status +
                              "\r\nContent-Type: application/rss+xml\r\nContent-Length: " +
                              QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" +
                              m_body);
                // The exact Content-Length and "Connection: close", followed by the disconnect,
                // let the client see the whole body and then the end of the reply.
                socket->disconnectFromHost();
            });
        }
    }

    QTcpServer m_server;
    QByteArray m_body;
    QByteArray m_status;
    QHash<QTcpSocket*, QByteArray> m_pending;
    int m_requests = 0;
};
