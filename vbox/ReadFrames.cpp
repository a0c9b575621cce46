// SPDX-License-Identifier: GPL-3.0-or-later

#include "vbox/ReadFrames.h"

#include <QRegularExpression>

namespace {

// The longest frame line the reader writes (a 64-character token and UUID,
// the lengths) with room to spare; a longer one is no frame line.
constexpr qsizetype kLongestLine = 512;

// A length as the reader writes it: plain decimal digits, no sign, no leading zero.
qsizetype length(const QByteArray& text, qsizetype most) {
    // The pattern accepts "0" or up to 12 digits without a leading zero, so toLongLong cannot
    // overflow. For example, "007" gives -1, and "512" with `most` 1000 gives 512.
    static const QRegularExpression digits(QStringLiteral("\\A(0|[1-9][0-9]{0,11})\\z"));
    if (!digits.match(QString::fromLatin1(text)).hasMatch())
        return -1;
    const qsizetype value = text.toLongLong();
    return value <= most ? value : -1;
}

// How a run ended, as the reader says it: exit:N, signal:N, timeout:S,
// overflow:CAP or nostart; anything else is no frame.
bool takeHow(const QByteArray& how, const QByteArray& errors, ToolOutcome& outcome) {
    // Every answer other than "nostart" describes a started run. For "nostart", the whole outcome
    // is replaced by notRun, with the trimmed error bytes as its reason.
    outcome.started = true;
    if (how == "nostart") {
        outcome = ToolOutcome::notRun(QString::fromUtf8(errors).trimmed());
        return true;
    }
    const qsizetype colon = how.indexOf(':');
    if (colon < 0)
        return false;
    const QByteArray kind = how.left(colon);
    const qsizetype value = length(how.mid(colon + 1), 1LL << 31);
    if (value < 0)
        return false;
    // Out-of-range values are refused, not clamped. For example, "exit:300" or "signal:0" reject
    // the frame.
    if (kind == "exit" && value <= 255)
        outcome.exitStatus = int(value);
    else if (kind == "signal" && value > 0 && value < 128)
        outcome.signal = int(value);
    else if (kind == "timeout" && value > 0)
        outcome.timedOutAfter = int(value);
    else if (kind == "overflow" && value > 0)
        outcome.problem =
            QStringLiteral("VirtualBox printed more than %1 bytes; the run was ended").arg(value);
    else
        return false;
    return true;
}

} // namespace

// Every UUID asked for starts unframed. m_order keeps the order asked for, so unframed() can
// report in that order.
ReadFrames::ReadFrames(const QByteArray& token, const QStringList& uuids)
    : m_token(token), m_order(uuids) {
    for (const QString& uuid : uuids)
        m_framed.insert(uuid, false);
}

// Only the first reason is kept. Clearing the buffer, together with feed's early return, stops all
// further parsing.
void ReadFrames::breakOff(const QString& why) {
    if (m_broken.isEmpty())
        m_broken = why;
    m_pending.clear();
}

bool ReadFrames::takeHeader(qsizetype lineEnd) {
    const QList<QByteArray> words = m_pending.left(lineEnd).split(' ');
    // The closing line is "bramblet-done TOKEN COUNT". Its COUNT must equal the number of UUIDs
    // asked for, and every one of them must already have its frame.
    if (words.size() == 3 && words[0] == "bramblet-done" && words[1] == m_token) {
        qsizetype framed = 0;
        for (bool seen : std::as_const(m_framed))
            framed += seen;
        // Only once every machine asked for has its frame.
        if (framed != m_framed.size() || length(words[2], m_framed.size()) != framed) {
            breakOff(QStringLiteral("the machine reader's closing line does not match"));
            return false;
        }
        m_done = true;
        m_pending.remove(0, lineEnd + 1);
        return true;
    }
    // A frame header has six words: bramblet-frame, TOKEN, UUID, HOW, output length and error
    // length.
    if (words.size() != 6 || words[0] != "bramblet-frame" || words[1] != m_token) {
        breakOff(QStringLiteral("the machine reader printed a line that is not a frame"));
        return false;
    }
    const QString uuid = QString::fromLatin1(words[2]);
    // A UUID not asked for reads as true here, so an unknown UUID and a second answer for one UUID
    // are both refused.
    if (m_framed.value(uuid, true)) {
        breakOff(QStringLiteral("the machine reader answered for a machine not asked for, or "
                                "twice for one"));
        return false;
    }
    // Once this is non-negative, feed treats the bytes that follow as this frame's body, not as a
    // header line.
    m_outputLength = length(words[4], kOutputCap);
    m_errorLength = length(words[5], kErrorCap);
    if (m_outputLength < 0 || m_errorLength < 0) {
        breakOff(QStringLiteral("the machine reader gave a length out of bounds"));
        return false;
    }
    m_uuid = uuid;
    m_how = words[3];
    m_pending.remove(0, lineEnd + 1);
    return true;
}

void ReadFrames::takeFrame(const std::function<void(const QString&, const ToolOutcome&)>& framed) {
    // The body is the output bytes, then the error bytes, then the trailer line "bramblet-end
    // TOKEN UUID".
    const QByteArray trailer = "bramblet-end " + m_token + ' ' + m_uuid.toLatin1() + '\n';
    const qsizetype payload = m_outputLength + m_errorLength;
    // There are too few bytes so far. m_outputLength stays set, so the next feed resumes this
    // frame.
    if (m_pending.size() < payload + trailer.size())
        return;
    if (m_pending.mid(payload, trailer.size()) != trailer) {
        breakOff(QStringLiteral("a frame of the machine reader does not end where it says"));
        return;
    }
    ToolOutcome outcome;
    const QByteArray errors = m_pending.mid(m_outputLength, m_errorLength);
    if (!takeHow(m_how, errors, outcome)) {
        breakOff(QStringLiteral("the machine reader told an end of a run it cannot have"));
        return;
    }
    // Only "nostart" leaves started false. Its error text is already the outcome's reason.
    if (outcome.started) {
        outcome.output = QString::fromUtf8(m_pending.left(m_outputLength));
        outcome.errorOutput = QString::fromUtf8(errors);
    }
    m_pending.remove(0, payload + trailer.size());
    m_framed[m_uuid] = true;
    // The next bytes are read as a header line again.
    m_outputLength = -1;
    if (framed)
        framed(m_uuid, outcome);
}

void ReadFrames::feed(const char* data, std::size_t size,
                      const std::function<void(const QString&, const ToolOutcome&)>& framed) {
    if (!m_broken.isEmpty())
        return;
    if (m_done) {
        if (size > 0)
            breakOff(QStringLiteral("the machine reader printed more after its closing line"));
        return;
    }
    m_pending.append(data, qsizetype(size));
    while (m_broken.isEmpty() && !m_done) {
        if (m_outputLength >= 0) {
            const qsizetype before = m_pending.size();
            takeFrame(framed);
            // The loop stops when the frame is still incomplete or when breakOff has cleared the
            // buffer. It continues only after a whole frame was taken.
            if (m_outputLength >= 0 || m_pending.size() == before)
                return; // the rest of the frame is still to come
            continue;
        }
        const qsizetype lineEnd = m_pending.indexOf('\n');
        if (lineEnd < 0) {
            // Without a newline, at most kLongestLine bytes are buffered before the output is
            // refused.
            if (m_pending.size() > kLongestLine)
                breakOff(QStringLiteral("the machine reader printed a line that is not a frame"));
            return;
        }
        // When takeHeader fails, it has already called breakOff, so its own reason is the one
        // kept. An over-long line gets this reason.
        if (lineEnd > kLongestLine || !takeHeader(lineEnd))
            return breakOff(
                QStringLiteral("the machine reader printed a line that is not a frame"));
    }
    // Bytes that arrive in the same chunk after the closing line are refused.
    if (m_done && !m_pending.isEmpty())
        breakOff(QStringLiteral("the machine reader printed more after its closing line"));
}

QString ReadFrames::fault() const {
    if (!m_broken.isEmpty())
        return m_broken;
    // A run that ends partway through a frame is told apart from one that ends between frames.
    if (!m_done)
        return m_outputLength >= 0 || !m_pending.isEmpty()
                   ? QStringLiteral("the machine reader's output ends inside a frame")
                   : QStringLiteral("the machine reader ended before its closing line");
    return {};
}

QStringList ReadFrames::unframed() const {
    QStringList missing;
    for (const QString& uuid : m_order)
        if (!m_framed.value(uuid))
            missing.append(uuid);
    return missing;
}
