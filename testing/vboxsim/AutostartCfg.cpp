#include "AutostartCfg.h"

namespace {

struct Token {
    enum Kind { Identifier, Equals, Comma, Open, Close, End } kind = End;
    QString text;
    int line = 1;
    int column = 1;
};

bool isIdentifierByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
}

class Tokenizer {
public:
    explicit Tokenizer(const QByteArray& text) : m_text(text) {}

    // The next token; false with `error` set at a character no token starts with.
    bool next(Token& token, QString& error) {
        for (;;) {
            if (m_at >= m_text.size()) {
                token = {Token::End, QString(), m_line, column()};
                return true;
            }
            const char c = m_text.at(m_at);
            if (c == ' ' || c == '\t') {
                ++m_at;
            } else if (c == '\n') {
                ++m_at;
                ++m_line;
                m_lineStart = m_at;
            } else if (c == '#') {
                while (m_at < m_text.size() && m_text.at(m_at) != '\n')
                    ++m_at;
            } else {
                break;
            }
        }
        const char c = m_text.at(m_at);
        token.line = m_line;
        token.column = column();
        if (isIdentifierByte(c)) {
            const qsizetype start = m_at;
            while (m_at < m_text.size() && isIdentifierByte(m_text.at(m_at)))
                ++m_at;
            token.kind = Token::Identifier;
            token.text = QString::fromLatin1(m_text.mid(start, m_at - start));
            return true;
        }
        static const QByteArray punctuation("=,{}");
        const qsizetype which = punctuation.indexOf(c);
        if (which < 0) {
            // A byte of a multi-byte character is shown as the whole character.
            qsizetype end = m_at + 1;
            while (end < m_text.size() &&
                   (static_cast<unsigned char>(m_text.at(end)) & 0xc0) == 0x80)
                ++end;
            error = QStringLiteral("Unexpected token '%1' at line %2, column %3")
                        .arg(QString::fromUtf8(m_text.mid(m_at, end - m_at)))
                        .arg(token.line)
                        .arg(token.column);
            return false;
        }
        token.kind = static_cast<Token::Kind>(Token::Equals + which);
        token.text = QString(QLatin1Char(c));
        ++m_at;
        return true;
    }

private:
    int column() const { return static_cast<int>(m_at - m_lineStart) + 1; }

    const QByteArray& m_text;
    qsizetype m_at = 0;
    int m_line = 1;
    qsizetype m_lineStart = 0;
};

class Parser {
public:
    explicit Parser(const QByteArray& text) : m_tokens(text) {}

    std::optional<CfgNode> file(QString& error) {
        CfgNode root;
        if (!advance(error) || !pairs(root, Token::End, error))
            return std::nullopt;
        return root;
    }

private:
    // Pairs and blocks until the closing token (the end of the file or '}').
    bool pairs(CfgNode& parent, Token::Kind closing, QString& error) {
        while (m_token.kind != closing) {
            if (m_token.kind != Token::Identifier)
                return unexpected("an identifier", error);
            CfgNode node;
            node.key = m_token.text;
            if (!advance(error))
                return false;
            if (m_token.kind != Token::Equals)
                return unexpected("'='", error);
            if (!advance(error))
                return false;
            if (m_token.kind == Token::Open) {
                if (!advance(error) || !pairs(node, Token::Close, error) || !advance(error))
                    return false;
            } else if (m_token.kind == Token::Identifier) {
                node.value = m_token.text;
                if (!advance(error))
                    return false;
            } else {
                return unexpected("a value or '{'", error);
            }
            parent.children.append(node);
            if (m_token.kind == Token::Comma && !advance(error))
                return false;
        }
        return true;
    }

    bool advance(QString& error) { return m_tokens.next(m_token, error); }

    bool unexpected(const char* expected, QString& error) const {
        const QString found =
            m_token.kind == Token::End ? QStringLiteral("end of file") : m_token.text;
        error = QStringLiteral("Unexpected token '%1' at line %2, column %3, expected %4")
                    .arg(found)
                    .arg(m_token.line)
                    .arg(m_token.column)
                    .arg(QLatin1String(expected));
        return false;
    }

    Tokenizer m_tokens;
    Token m_token;
};

} // namespace

const CfgNode* CfgNode::find(const QString& childKey) const {
    for (const CfgNode& child : children)
        if (child.key == childKey)
            return &child;
    return nullptr;
}

std::optional<CfgNode> parseAutostartCfg(const QByteArray& text, QString& error) {
    return Parser(text).file(error);
}
