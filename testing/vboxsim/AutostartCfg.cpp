// SPDX-License-Identifier: GPL-3.0-or-later

#include "AutostartCfg.h"

#include <QByteArrayList>

namespace {

// text is filled only for identifiers; End carries a line number one past the last line.
struct Token {
    enum Kind { Identifier, Comma, Equals, Open, Close, End } kind = End;
    QByteArray text;
    int line = 0;
    int start = 1; // the column the scan for it began at, as VirtualBox counts
};

// Any other byte ends an identifier, and a token that starts with such a byte has length zero.
bool isIdentifierByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
}

// The lines as IPRT's RTStrmGetLine returns them: "\n", "\r\n" and NUL end a
// line, a lone "\r" is part of it; nothing after the last line end is no line.
QByteArrayList splitLines(const QByteArray& text) {
    // Example: "a\r\nb\rc" gives "a" and "b\rc"; "\n\n" gives two empty lines; a trailing line
    // without an end is still kept when non-empty.
    QByteArrayList lines;
    QByteArray line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\n' || c == '\0') {
            lines << line;
            line.clear();
        } else if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n') {
            lines << line;
            line.clear();
            ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// VBoxAutostart's tokenizer, one token of look-ahead.
class Tokenizer {
public:
    // The first token is scanned here, so peek is valid from construction on.
    explicit Tokenizer(const QByteArray& text) : m_lines(splitLines(text)) { m_next = scan(); }

    const Token& peek() const { return m_next; }
    Token next() {
        Token token = m_next;
        m_next = scan();
        return token;
    }

private:
    // advance counts the blanks skipped since the last token, and the column moves by those blanks
    // plus the token length. Example: "  key = x" gives key start 1, '=' start 6 and x start 8.
    Token scan() {
        qsizetype advance = 0;
        for (;;) {
            const QByteArray& line = currentLine();
            qsizetype at = m_at;
            while (at < line.size() && (line.at(at) == ' ' || line.at(at) == '\t')) {
                ++at;
                ++advance;
            }
            if (at >= line.size() || line.at(at) == '#') {
                if (m_line >= m_lines.size()) {
                    m_line = static_cast<int>(m_lines.size()) + 1; // the failed read counts
                    m_column = 1;
                    return {Token::End, {}, m_line, m_column};
                }
                ++m_line;
                m_at = 0;
                m_column = 1;
                advance = 0;
                continue;
            }
            Token token;
            token.line = m_line;
            token.start = m_column;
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
                // With length zero m_at does not move, so the next scan returns the same empty
                // identifier again.
                token.kind = Token::Identifier;
                length = 0;
                while (at + length < line.size() && isIdentifierByte(line.at(at + length)))
                    ++length;
                token.text = line.mid(at, length);
            }
            m_at = at + length;
            m_column += static_cast<int>(advance + length);
            return token;
        }
    }

    // Line numbers out of range, including the one past the end, read as an empty line.
    const QByteArray& currentLine() const {
        static const QByteArray none;
        return m_line >= 1 && m_line <= m_lines.size() ? m_lines.at(m_line - 1) : none;
    }

    QByteArrayList m_lines;
    int m_line = 1; // the first line is read when the tokenizer is made
    qsizetype m_at = 0;
    int m_column = 1;
    Token m_next;
};

QString tokenText(Token::Kind kind, const QByteArray& identifier) {
    switch (kind) {
    case Token::Identifier:
        return QString::fromLatin1(identifier);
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

class Parser {
public:
    explicit Parser(const QByteArray& text) : m_tokens(text) {}

    // The input must be one top-level compound followed by End; a stray '}' at top level stops
    // compound and then fails the End check.
    std::optional<CfgNode> file(QString& error) {
        CfgNode root;
        if (!compound(root, error) || !consume(Token::End, error))
            return std::nullopt;
        return root;
    }

private:
    // Reads entries until '}' or End, which it leaves for the caller to consume. children keep
    // file order and duplicate keys, so find returns the first.
    bool compound(CfgNode& parent, QString& error) {
        for (;;) {
            const Token::Kind ahead = m_tokens.peek().kind;
            if (ahead == Token::Close || ahead == Token::End)
                return true;
            const Token key = m_tokens.next();
            // An empty identifier passes as a key here, but it is scanned again in place, so the
            // '=' check after it fails.
            if (key.kind != Token::Identifier)
                return unexpected(key, QStringLiteral("non reserved token"), error);
            if (!consume(Token::Equals, error))
                return false;
            CfgNode node;
            node.key = QString::fromLatin1(key.text);
            if (m_tokens.peek().kind == Token::Open) {
                m_tokens.next();
                // End inside a nested block fails with "<EOF>" where '}' was expected.
                if (!compound(node, error) || !consume(Token::Close, error))
                    return false;
            } else {
                // A value is one identifier; in "k = a b", b is read next as a key and then needs
                // its own '='.
                const Token value = m_tokens.next();
                if (value.kind != Token::Identifier)
                    return unexpected(value, QStringLiteral("non reserved token"), error);
                node.value = QString::fromLatin1(value.text);
            }
            parent.children.append(node);
        }
    }

    bool consume(Token::Kind kind, QString& error) {
        const Token token = m_tokens.next();
        return token.kind == kind || unexpected(token, tokenText(kind, {}), error);
    }

    static bool unexpected(const Token& token, const QString& expected, QString& error) {
        const int length = token.kind == Token::Identifier ? static_cast<int>(token.text.size())
                           : token.kind == Token::End      ? 0
                                                           : 1;
        error = QStringLiteral("Unexpected token '%1' at %2:%3.%4, expected '%5'")
                    .arg(tokenText(token.kind, token.text))
                    .arg(token.line)
                    .arg(token.start)
                    .arg(token.start + length - 1)
                    .arg(expected);
        return false;
    }

    Tokenizer m_tokens;
};

} // namespace

// Only direct children are searched, in file order.
const CfgNode* CfgNode::find(const QString& childKey) const {
    for (const CfgNode& child : children)
        if (child.key == childKey)
            return &child;
    return nullptr;
}

std::optional<CfgNode> parseAutostartCfg(const QByteArray& text, QString& error) {
    // Making the tokenizer reads the first line; an empty file has none.
    if (text.isEmpty()) {
        error = QStringLiteral("VERR_EOF");
        return std::nullopt;
    }
    return Parser(text).file(error);
}
