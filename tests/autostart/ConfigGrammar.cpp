// SPDX-License-Identifier: GPL-3.0-or-later

#include "ConfigGrammar.h"

#include <QList>

namespace {

struct Token {
    enum Kind { Identifier, Equals, Comma, Open, Close } kind;
    QString text;
    int line;
};

bool isIdentifierChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '.';
}

// Returns the tokens, or nullopt after writing a message to *error, which must not be null. Each
// token carries the line it starts on, counted from 1, so the parser can place its own errors.
std::optional<QList<Token>> tokenize(const QString& text, QString* error) {
    QList<Token> tokens;
    int line = 1;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            // Stops on the '\n' without consuming it, so the next pass still counts the line that
            // the comment ends.
            while (i < text.size() && text.at(i) != '\n')
                ++i;
        } else if (isIdentifierChar(c)) {
            const qsizetype start = i;
            // Takes the longest run: "a.b_1=" gives the identifier "a.b_1" and then Equals. Values
            // such as "allow" or "4294967295" are identifiers too.
            while (i < text.size() && isIdentifierChar(text.at(i)))
                ++i;
            tokens.append({Token::Identifier, text.mid(start, i - start), line});
        } else if (c == '=' || c == ',' || c == '{' || c == '}') {
            const Token::Kind kind = c == '='   ? Token::Equals
                                     : c == ',' ? Token::Comma
                                     : c == '{' ? Token::Open
                                                : Token::Close;
            tokens.append({kind, QString(c), line});
            ++i;
        } else {
            *error = QStringLiteral("line %1: unexpected character '%2'").arg(line).arg(c);
            return std::nullopt;
        }
    }
    return tokens;
}

// A recursive descent over the token list, with m_at as its only cursor. It keeps a reference to
// the list, so the list must outlive it.
class Parser {
public:
    Parser(const QList<Token>& tokens, QString* error) : m_tokens(tokens), m_error(error) {}

    // Each top-level entry is a key and '=', then either a '{' block for a user or a plain value,
    // which only default_policy may take.
    std::optional<AutostartPolicyFile> file() {
        AutostartPolicyFile result;
        while (m_at < m_tokens.size()) {
            const auto key = expect(Token::Identifier, "a key");
            if (!key || !expect(Token::Equals, "'='"))
                return std::nullopt;
            if (peek(Token::Open)) {
                const auto block = userBlock(*key);
                if (!block)
                    return std::nullopt;
                // Checked only after the block is read, so the reported line is that of the token
                // after its '}'. A repeated user or a block for default_policy is refused.
                if (*key == "default_policy" || result.users.contains(*key))
                    return fail("block for '" + *key + "' not expected");
                result.users.insert(*key, *block);
            } else {
                const auto value = expect(Token::Identifier, "a value");
                if (!value)
                    return std::nullopt;
                // A second default_policy is refused here: the first one left defaultPolicy as
                // "allow" or "deny", never empty.
                if (*key != "default_policy" || !result.defaultPolicy.isEmpty())
                    return fail("unexpected setting '" + *key + "'");
                if (*value != "allow" && *value != "deny")
                    return fail("default_policy must be allow or deny");
                result.defaultPolicy = *value;
            }
        }
        return result;
    }

private:
    // The block of one user: "allow = true|false", "startup_delay = N".
    std::optional<UserBlock> userBlock(const QString& user) {
        // The caller has already seen Open with peek, so the brace is skipped without checking it.
        ++m_at; // '{'
        UserBlock block;
        // If the tokens end before '}', expect fails with "expected a key" and line -1.
        while (!peek(Token::Close)) {
            const auto key = expect(Token::Identifier, "a key");
            if (!key || !expect(Token::Equals, "'='"))
                return std::nullopt;
            const auto value = expect(Token::Identifier, "a value");
            if (!value)
                return std::nullopt;
            // Each key is taken at most once: a second "allow" fails because block.allow is
            // already set, and "allow = yes" falls to the bad-setting branch.
            if (*key == "allow" && !block.allow && (*value == "true" || *value == "false")) {
                block.allow = *value == "true";
            } else if (*key == "startup_delay" && !block.startupDelay && isDecimal(*value)) {
                bool ok = false;
                block.startupDelay = value->toUInt(&ok, 10);
                if (!ok)
                    return fail("startup_delay of '" + user + "' out of range");
            } else {
                return fail("bad setting in the block of '" + user + "'");
            }
            // Commas are optional, and one just before '}' is accepted. A second comma in a row
            // then fails as "expected a key".
            if (peek(Token::Comma))
                ++m_at;
        }
        ++m_at; // '}'
        // "{}" is rejected, so every stored block sets at least one of the two.
        if (!block.allow && !block.startupDelay)
            return fail("the block of '" + user + "' is empty");
        return block;
    }

    static bool isDecimal(const QString& text) {
        for (const QChar c : text)
            if (c < '0' || c > '9')
                return false;
        return !text.isEmpty();
    }

    bool peek(Token::Kind kind) const {
        return m_at < m_tokens.size() && m_tokens.at(m_at).kind == kind;
    }

    // Consumes the token only on success. On failure the cursor stays put, so fail reports the
    // offending token's line.
    std::optional<QString> expect(Token::Kind kind, const char* what) {
        if (!peek(kind)) {
            fail(QStringLiteral("expected %1").arg(what));
            return std::nullopt;
        }
        return m_tokens.at(m_at++).text;
    }

    // Returns nullopt_t, so callers can return fail(...) whatever optional they return. The line
    // is -1 once the tokens are used up.
    std::nullopt_t fail(const QString& message) {
        const int line = m_at < m_tokens.size() ? m_tokens.at(m_at).line : -1;
        *m_error = QStringLiteral("line %1: %2").arg(line).arg(message);
        return std::nullopt;
    }

    const QList<Token>& m_tokens;
    QString* m_error;
    qsizetype m_at = 0;
};

} // namespace

std::optional<AutostartPolicyFile> parseAutostartConfig(const QString& text, QString* error) {
    QString ignored;
    // A null error is allowed: messages then go to a local string that is dropped.
    QString* message = error ? error : &ignored;
    const auto tokens = tokenize(text, message);
    if (!tokens)
        return std::nullopt;
    auto parsed = Parser(*tokens, message).file();
    // default_policy is required but may appear anywhere, so it can only be checked after the
    // whole parse. An empty or comment-only file ends here with "no default_policy".
    if (parsed && parsed->defaultPolicy.isEmpty()) {
        *message = QStringLiteral("no default_policy");
        return std::nullopt;
    }
    return parsed;
}
