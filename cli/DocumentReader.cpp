// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/DocumentReader.h"

#include "support/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

namespace {

// Deeper than any document of a host, and than QJsonDocument reads.
constexpr int kMaxNesting = 1024;

// Walks a JSON text once, front to back. Each step takes at least one byte or
// ends the walk, and no step reads past the text's end, so any bytes at all
// are walked in time bounded by their length.
class StrictScan {
public:
    // Keeps a reference, not a copy: the text must outlive the scan, as it does in
    // strictnessError.
    explicit StrictScan(const QByteArray& text) : m_text(text) {}

    // Walks one value from byte 0 at depth 0; bytes after that value are not looked at.
    QString run() {
        value(QString(), 0);
        return m_error;
    }

private:
    bool atEnd() const { return m_at >= m_text.size(); }
    uchar here() const { return uchar(m_text[m_at]); }
    bool at(char c) const { return !atEnd() && here() == uchar(c); }
    void blanks() {
        while (at(' ') || at('\t') || at('\n') || at('\r'))
            ++m_at;
    }
    // What is not JSON ends the walk; the JSON reader names that itself.
    void notJson() { m_done = true; }
    // The first finding ends the walk and is the only one reported.
    void refuse(const QString& error) {
        m_error = error;
        m_done = true;
    }
    // The byte is shown as two hex digits with its 0-based offset: a tab at byte 12 gives (\x09)
    // and byte 12.
    void refuseControl() {
        refuse(QStringLiteral("a raw control character (\\x%1) in a string at byte %2; JSON "
                              "writes it escaped")
                   .arg(int(here()), 2, 16, QLatin1Char('0'))
                   .arg(m_at));
    }

    // The string at m_at, decoded; m_at is left after its closing quote.
    std::optional<QString> string() {
        const qsizetype start = m_at++;
        bool escaped = false;
        while (!atEnd() && here() != '"') {
            if (here() < 0x20) {
                refuseControl();
                return std::nullopt;
            }
            // The byte after a backslash cannot end the string, so \" stays inside it, but that
            // byte is still checked for control characters.
            if (here() == '\\') {
                escaped = true;
                ++m_at;
                if (atEnd())
                    break;
                if (here() < 0x20) {
                    refuseControl();
                    return std::nullopt;
                }
            }
            ++m_at;
        }
        // Reached when there is no closing quote, including when a backslash is the last byte:
        // this is not JSON, so there is no finding.
        if (atEnd()) {
            notJson();
            return std::nullopt;
        }
        ++m_at;
        const QByteArray raw = m_text.mid(start, m_at - start);
        // Without escapes, the bytes between the quotes are the text: raw "ab" gives ab.
        if (!escaped)
            return QString::fromUtf8(raw.mid(1, raw.size() - 2));
        QJsonParseError error;
        // With escapes, the quoted bytes become the one element of an array so Qt's reader decodes
        // them; a bad escape ends the walk without a finding.
        const QJsonDocument decoded = QJsonDocument::fromJson("[" + raw + "]", &error);
        if (error.error != QJsonParseError::NoError) {
            notJson();
            return std::nullopt;
        }
        return decoded.array().at(0).toString();
    }

    static QString place(const QString& where) {
        return where.isEmpty() ? QStringLiteral("the document") : Text::visible(where);
    }

    // Keys are compared within one object only; the same key in two sibling objects is no finding.
    void object(const QString& where, int depth) {
        ++m_at; // '{'
        QSet<QString> keys;
        for (;;) {
            blanks();
            if (at('}')) {
                ++m_at;
                return;
            }
            if (!at('"'))
                return notJson();
            const std::optional<QString> key = string();
            if (!key)
                return;
            if (keys.contains(*key))
                return refuse(QStringLiteral("key '%1' is given twice in %2")
                                  .arg(Text::visible(*key), place(where)));
            keys.insert(*key);
            blanks();
            if (!at(':'))
                return notJson();
            ++m_at;
            // The member's path: key b inside key a is a.b; array elements add [0], [1] and so on,
            // as in a[0].b.
            value(where.isEmpty() ? *key : where + QLatin1Char('.') + *key, depth + 1);
            if (m_done)
                return;
            blanks();
            if (at(','))
                ++m_at;
            else if (!at('}'))
                return notJson();
        }
    }

    void array(const QString& where, int depth) {
        ++m_at; // '['
        for (qsizetype index = 0;; ++index) {
            blanks();
            if (at(']')) {
                ++m_at;
                return;
            }
            value(where + QStringLiteral("[%1]").arg(index), depth + 1);
            if (m_done)
                return;
            blanks();
            if (at(','))
                ++m_at;
            else if (!at(']'))
                return notJson();
        }
    }

    // Depth grows by one per nested value; past kMaxNesting the walk ends without a finding, which
    // bounds the recursion.
    void value(const QString& where, int depth) {
        blanks();
        if (atEnd() || depth > kMaxNesting)
            return notJson();
        if (at('"')) {
            // Only the control-character check matters for a string value; its decoded text is
            // dropped.
            string();
        } else if (at('{')) {
            object(where, depth);
        } else if (at('[')) {
            array(where, depth);
        } else {
            // A number, true, false or null: up to the next delimiter.
            const qsizetype start = m_at;
            while (!atEnd() && !at(',') && !at(']') && !at('}') && !at(':') && !at('"') &&
                   !at('[') && !at('{') && !at(' ') && !at('\t') && !at('\n') && !at('\r'))
                ++m_at;
            // An empty token, such as a comma where a value should be, ends the walk, so every
            // step takes at least one byte.
            if (m_at == start)
                notJson();
        }
    }

    const QByteArray& m_text;
    qsizetype m_at = 0;
    // Once set, each enclosing object and array returns without reading on.
    bool m_done = false;
    QString m_error;
};

} // namespace

namespace DocumentReader {

QString strictnessError(const QByteArray& text) {
    return StrictScan(text).run();
}

// Qt's reader runs first, so its errors come before the strict checks and the scan only sees a
// JSON object. error must not be null.
std::optional<QJsonObject> read(const QByteArray& text, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    // Covers both unparsable text and JSON whose top is not an object, such as [1]; only the first
    // has a parse error string.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error =
            QStringLiteral("not a JSON object (%1 at byte %2)")
                .arg(document.isNull() ? parseError.errorString() : QStringLiteral("not an object"))
                .arg(parseError.offset);
        return std::nullopt;
    }
    if (QString strict = strictnessError(text); !strict.isEmpty()) {
        *error = strict;
        return std::nullopt;
    }
    return document.object();
}

} // namespace DocumentReader
