// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the privileged helper bramblet-admin (tools/admin) and its callers
// share: its name, its exit statuses, and the frames of its session.
//
// The helper takes one operation name and its arguments as an argument list,
// never a command line:
//   bramblet-admin --check                      the rights are granted: exit 0
//   bramblet-admin --serve                      a session of requests (frames below)
//   bramblet-admin [--announce TOKEN] OPERATION ARGUMENT...
// --announce first writes "bramblet-started TOKEN" on standard error, so a
// run that sudo refused is told apart from one that failed by itself.
//
// A session reads requests from standard input and answers each on standard
// output, one frame each: a four-byte big-endian length, then that many
// bytes. A request holds the argument count and each argument, then the
// operation's standard input; an answer holds the exit status, the standard
// output and the standard error. Each field is itself length-prefixed.
namespace AdminProtocol {

inline const QString kHelperName = QStringLiteral("bramblet-admin");

// Exit statuses besides 0 (done) and 1 (the operation failed).
// The policy changed since the caller read it; nothing was written.
constexpr int kChangedMeanwhile = 3;
// The request is not one of the helper's operations, or an argument is
// outside what its operation may touch; nothing was done.
constexpr int kRefused = 64;

// The largest frame either side sends or accepts.
constexpr qint64 kMaxFrame = 8 * 1024 * 1024;
// The most standard input an operation takes.
constexpr qint64 kMaxInput = 1024 * 1024;

struct Request {
    QStringList arguments;
    QByteArray input;
};

struct Answer {
    int exitStatus = 1;
    QByteArray output;
    QByteArray error;
};

QByteArray encodeRequest(const Request& request);
std::optional<Request> decodeRequest(const QByteArray& frame);
QByteArray encodeAnswer(const Answer& answer);
std::optional<Answer> decodeAnswer(const QByteArray& frame);

// The frame's four-byte length prefix followed by `payload`.
QByteArray frame(const QByteArray& payload);

// The digest the policy-write operation compares: the SHA-256 of the policy
// file's bytes in lowercase hexadecimal, or "none" when there is no file.
QString policyDigest(const std::optional<QByteArray>& content);

// Writes all of `data` to the descriptor; false when it cannot.
bool writeFully(int fd, const QByteArray& data);
// Reads one frame from the descriptor, waiting at most `timeoutSeconds`
// (0: no limit) for it; nothing at end of input, on a frame past kMaxFrame,
// or past the time limit.
std::optional<QByteArray> readFrame(int fd, int timeoutSeconds = 0);

} // namespace AdminProtocol
