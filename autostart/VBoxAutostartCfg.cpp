// SPDX-License-Identifier: GPL-3.0-or-later

#include "autostart/VBoxAutostartCfg.h"

#include <QByteArrayList>

namespace {

using VBoxAutostartCfg::Node;

// A scanned token with its 1-based line; `column` is taken before leading blanks are skipped, so
// for "  key" the identifier is reported at column 1, not 3.
struct Token {
    enum Kind { Identifier, Comma, Equals, Open, Close, End } kind = End;
    QByteArray text;
    int line = 0;
    int column = 1; // where VirtualBox's scan for it began
};

// A byte outside this set gives an identifier of length zero, and the scan does not move past it,
// so the next scan there yields the same empty token and the parse stops at it.
bool isIdentifierByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
}

// Splits at "\n", "\r\n" or NUL; a lone "\r" stays in the line. A last line without a terminator
// is kept, but no empty line follows a final terminator: "a\n" gives one line and "a\n\n" gives
// two.
QByteArrayList lines(const QByteArray& text) {
    QByteArrayList result;
    QByteArray line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        const bool crlf = c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n';
        if (c == '\n' || c == '\0' || crlf) {
            result << line;
            line.clear();
            i += crlf ? 1 : 0;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        result << line;
    return result;
}

// Recursive-descent reader with one token of lookahead in `m_next`; the constructor scans the
// first token, and every take() scans the next one.
class Reader {
public:
    explicit Reader(const QByteArray& text) : m_lines(lines(text)) { m_next = scan(); }

    // Reads "key = value" and "key = { ... }" entries into `parent` until a '}' or the end, which
    // it leaves in place for the caller to consume; braces recurse with the new node as parent.
    bool compound(Node& parent, QString& error) {
        for (;;) {
            if (m_next.kind == Token::Close || m_next.kind == Token::End)
                return true;
            const Token key = take();
            if (key.kind != Token::Identifier)
                return unexpected(key, QStringLiteral("non reserved token"), error);
            if (!consume(Token::Equals, error))
                return false;
            Node node;
            node.key = QString::fromLatin1(key.text);
            node.line = key.line;
            if (m_next.kind == Token::Open) {
                take();
                if (!compound(node, error) || !consume(Token::Close, error))
                    return false;
            } else {
                const Token value = take();
                if (value.kind != Token::Identifier)
                    return unexpected(value, QStringLiteral("non reserved token"), error);
                node.value = QString::fromLatin1(value.text);
            }
            parent.children.append(node);
        }
    }

    // Takes one token and fails with the expected kind's name when it differs.
    bool consume(Token::Kind kind, QString& error) {
        const Token token = take();
        return token.kind == kind || unexpected(token, name(kind, {}), error);
    }

private:
    Token take() {
        const Token token = m_next;
        m_next = scan();
        return token;
    }

    Token scan() {
        qsizetype advance = 0;
        for (;;) {
            static const QByteArray none;
            const QByteArray& line = m_line <= m_lines.size() ? m_lines.at(m_line - 1) : none;
            qsizetype at = m_at;
            while (at < line.size() && (line.at(at) == ' ' || line.at(at) == '\t')) {
                ++at;
                ++advance;
            }
            if (at >= line.size() || line.at(at) == '#') {
                // The read that finds no further line still counts one.
                if (m_line > m_lines.size())
                    return {Token::End, {}, m_line, m_column};
                ++m_line;
                m_at = 0;
                m_column = 1;
                advance = 0;
                continue;
            }
            Token token{Token::Identifier, {}, m_line, m_column};
            qsizetype length = 1;
            switch (line.at(at)) {
            case '=':
                token.kind = Token::Equals;
                break;
            case ',':
                token.kind = Token::Comma;
                break;
            case '{':
                token.kind = Token::Open;
                break;
            case '}':
                token.kind = Token::Close;
                break;
            default:
                length = 0;
                while (at + length < line.size() && isIdentifierByte(line.at(at + length)))
                    ++length;
                token.text = line.mid(at, length);
            }
            // `m_column` moves past the skipped blanks and the token. For "  key = x" it goes 1 →
            // 6 after "key", and '=' is reported at 6, then it moves to 8.
            m_at = at + length;
            m_column += static_cast<int>(advance + length);
            return token;
        }
    }

    static QString name(Token::Kind kind, const QByteArray& text) {
        switch (kind) {
        case Token::Identifier:
            return QString::fromLatin1(text);
        case Token::Comma:
            return QStringLiteral(",");
        case Token::Equals:
            return QStringLiteral("=");
        case Token::Open:
            return QStringLiteral("{");
        case Token::Close:
            return QStringLiteral("}");
        case Token::End:
            return QStringLiteral("<EOF>");
        }
        return {};
    }

    // The range runs from `column` to `column + length - 1`; for End it is column..column-1. It
    // always returns false, so `consume`'s `||` yields false on a mismatch.
    static bool unexpected(const Token& token, const QString& expected, QString& error) {
        const qsizetype length = token.kind == Token::Identifier ? token.text.size()
                                 : token.kind == Token::End      ? 0
                                                                 : 1;
        error = QStringLiteral("Unexpected token '%1' at %2:%3.%4, expected '%5'")
                    .arg(name(token.kind, token.text))
                    .arg(token.line)
                    .arg(token.column)
                    .arg(token.column + length - 1)
                    .arg(expected);
        return false;
    }

    QByteArrayList m_lines;
    int m_line = 1;
    qsizetype m_at = 0;
    int m_column = 1;
    Token m_next;
};

} // namespace

namespace VBoxAutostartCfg {

// Linear search; with duplicate keys only the earliest child is ever found.
const Node* Node::find(const QString& wanted) const {
    for (const Node& child : children)
        if (child.key == wanted)
            return &child;
    return nullptr;
}

std::optional<Node> parse(const QByteArray& text, QString& error) {
    error.clear();
    // An empty file is refused before any scan, since it has no first line at all.
    if (text.isEmpty()) {
        error = QStringLiteral("the file is empty, and VirtualBox reads no first line");
        return std::nullopt;
    }
    Reader reader(text);
    Node root;
    // The top level is one compound that must be followed by End, so a stray top-level '}' fails
    // with '<EOF>' expected.
    if (!reader.compound(root, error) || !reader.consume(Token::End, error))
        return std::nullopt;
    return root;
}

} // namespace VBoxAutostartCfg
