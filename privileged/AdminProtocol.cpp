// SPDX-License-Identifier: GPL-3.0-or-later
#include "privileged/AdminProtocol.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

// The most arguments a request may hold.
constexpr quint32 kMaxArguments = 4096;

// Numbers go out big-endian, most significant byte first. For example, 300 is written as 00 00 01
// 2c.
void putNumber(QByteArray& out, quint32 value) {
    out.append(char((value >> 24) & 0xff));
    out.append(char((value >> 16) & 0xff));
    out.append(char((value >> 8) & 0xff));
    out.append(char(value & 0xff));
}

// Each field is its length followed by its bytes, so an empty field is four zero bytes.
void putField(QByteArray& out, const QByteArray& field) {
    putNumber(out, quint32(field.size()));
    out.append(field);
}

// Reads the fields of a payload in order; any read past its end fails.
class Fields {
public:
    // Only a reference to the bytes is kept, so the QByteArray must outlive the reader. The read
    // position starts at 0.
    explicit Fields(const QByteArray& data) : m_data(data) {}
    // When fewer than four bytes remain, it fails without moving the position.
    std::optional<quint32> number() {
        if (m_data.size() - m_at < 4)
            return std::nullopt;
        const auto byte = [&](qsizetype i) { return quint32(quint8(m_data[m_at + i])); };
        const quint32 value = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        m_at += 4;
        return value;
    }
    // The declared length is checked against what remains before anything is copied, so a length
    // past the end fails instead of reading beyond the data.
    std::optional<QByteArray> field() {
        const auto size = number();
        if (!size || qsizetype(*size) > m_data.size() - m_at)
            return std::nullopt;
        const QByteArray value = m_data.mid(m_at, qsizetype(*size));
        m_at += qsizetype(*size);
        return value;
    }
    // The decoders use this to reject trailing bytes after the last field.
    bool atEnd() const { return m_at == m_data.size(); }

private:
    const QByteArray& m_data;
    qsizetype m_at = 0;
};

// Reads exactly `size` bytes before the deadline.
bool readExactly(int fd, char* data, qsizetype size, const QDeadlineTimer& deadline) {
    while (size > 0) {
        pollfd entry{fd, POLLIN, 0};
        const qint64 left = deadline.remainingTime();
        // A Forever deadline reports -1, which makes poll wait without limit. Any other deadline
        // waits at most 60 seconds at a time and is checked again after each wait.
        const int ready = poll(&entry, 1, left < 0 ? -1 : int(qMin<qint64>(left, 60000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return false;
        if (ready == 0) {
            if (deadline.hasExpired())
                return false;
            continue;
        }
        // A read of 0 bytes is end of input, which fails the whole read. EAGAIN is retried after
        // polling again.
        const ssize_t got = read(fd, data, size_t(size));
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= got;
    }
    return true;
}

} // namespace

namespace AdminProtocol {

QByteArray frame(const QByteArray& payload) {
    QByteArray out;
    putNumber(out, quint32(payload.size()));
    return out + payload;
}

// For example, the arguments {"--check"} with no input encode as 00 00 00 01, then 00 00 00 07
// "--check", then 00 00 00 00: 19 bytes in all.
QByteArray encodeRequest(const Request& request) {
    QByteArray out;
    putNumber(out, quint32(request.arguments.size()));
    for (const QString& argument : request.arguments)
        putField(out, argument.toUtf8());
    putField(out, request.input);
    return out;
}

std::optional<Request> decodeRequest(const QByteArray& data) {
    Fields fields(data);
    const auto count = fields.number();
    // An argument count above kMaxArguments is refused before any argument is read.
    if (!count || *count > kMaxArguments)
        return std::nullopt;
    Request request;
    for (quint32 i = 0; i < *count; ++i) {
        const auto argument = fields.field();
        // An argument holding a zero byte is refused, and so is the whole request.
        if (!argument || argument->contains('\0'))
            return std::nullopt;
        request.arguments.append(QString::fromUtf8(*argument));
    }
    const auto input = fields.field();
    // Input over kMaxInput, or bytes left after the input, make the whole request invalid.
    if (!input || input->size() > kMaxInput || !fields.atEnd())
        return std::nullopt;
    request.input = *input;
    return request;
}

QByteArray encodeAnswer(const Answer& answer) {
    QByteArray out;
    // A negative status travels as its 32-bit two's complement, and decodeAnswer's int() turns it
    // back. For example, -1 becomes ff ff ff ff, which decodes as -1 again.
    putNumber(out, quint32(answer.exitStatus));
    putField(out, answer.output);
    putField(out, answer.error);
    return out;
}

std::optional<Answer> decodeAnswer(const QByteArray& data) {
    Fields fields(data);
    const auto status = fields.number();
    const auto output = fields.field();
    const auto error = fields.field();
    // All three fields are read first, and a failure in any one of them, or trailing bytes,
    // rejects the answer.
    if (!status || !output || !error || !fields.atEnd())
        return std::nullopt;
    return Answer{int(*status), *output, *error};
}

// "none" means there is no file at all. An existing empty file still gets the SHA-256 of zero
// bytes.
QString policyDigest(const std::optional<QByteArray>& content) {
    if (!content)
        return QStringLiteral("none");
    return QString::fromLatin1(
        QCryptographicHash::hash(*content, QCryptographicHash::Sha256).toHex());
}

bool writeFully(int fd, const QByteArray& data) {
    const char* at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = write(fd, at, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes no bytes counts as failure, so the loop cannot spin forever.
        if (written <= 0)
            return false;
        at += written;
        left -= written;
    }
    return true;
}

std::optional<QByteArray> readFrame(int fd, int timeoutSeconds) {
    // One deadline covers both the prefix and the payload, so the limit bounds the whole frame. A
    // timeout of 5 gives 5000 ms, and 0 or less gives no limit.
    const QDeadlineTimer deadline = timeoutSeconds > 0 ? QDeadlineTimer(timeoutSeconds * 1000LL)
                                                       : QDeadlineTimer(QDeadlineTimer::Forever);
    char prefix[4];
    if (!readExactly(fd, prefix, 4, deadline))
        return std::nullopt;
    const auto byte = [&](int i) { return quint32(quint8(prefix[i])); };
    const quint32 size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    // The size is checked before anything is allocated, so an oversized prefix never reserves
    // memory.
    if (qint64(size) > kMaxFrame)
        return std::nullopt;
    // The buffer is left uninitialised because readExactly fills every byte or the frame is thrown
    // away.
    QByteArray payload(qsizetype(size), Qt::Uninitialized);
    if (!readExactly(fd, payload.data(), payload.size(), deadline))
        return std::nullopt;
    return payload;
}

} // namespace AdminProtocol
