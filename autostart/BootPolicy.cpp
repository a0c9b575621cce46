#include "autostart/BootPolicy.h"

#include <QList>
#include <QSet>

namespace {

// One pair or block of the file, as VBoxAutostart's parser builds it.
struct Node {
    QString key;
    std::optional<QString> value;
    QList<Node> children;

    const Node* find(const QString& wanted) const {
        for (const Node& child : children)
            if (child.key == wanted)
                return &child; // the first of a repeated key counts
        return nullptr;
    }
};

bool isIdentifierByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
}

// VBoxAutostart's grammar: identifiers, '=', ',', '{', '}'; blanks, tabs and
// line feeds between them; '#' comments to the end of the line.
class Reader {
public:
    explicit Reader(const QByteArray& text) : m_text(text) {}

    std::optional<Node> file(QString& error) {
        Node root;
        if (!pairs(root, false, error))
            return std::nullopt;
        return root;
    }

private:
    bool pairs(Node& parent, bool inBlock, QString& error) {
        for (;;) {
            const char c = peek();
            if (c == 0 && !inBlock)
                return ok(error);
            if (c == '}' && inBlock) {
                ++m_at;
                return ok(error);
            }
            Node node;
            if (!identifier(node.key, error) || !expect('=', error))
                return false;
            if (peek() == '{') {
                ++m_at;
                if (!pairs(node, true, error))
                    return false;
            } else {
                QString value;
                if (!identifier(value, error))
                    return false;
                node.value = value;
            }
            parent.children.append(node);
            if (peek() == ',')
                ++m_at;
        }
    }

    bool ok(const QString& error) const { return error.isEmpty(); }

    // The next character that is not blank or comment; 0 at the end.
    char peek() {
        while (m_at < m_text.size()) {
            const char c = m_text.at(m_at);
            if (c == ' ' || c == '\t' || c == '\n') {
                if (c == '\n')
                    ++m_line;
                ++m_at;
            } else if (c == '#') {
                while (m_at < m_text.size() && m_text.at(m_at) != '\n')
                    ++m_at;
            } else {
                return c;
            }
        }
        return 0;
    }

    bool identifier(QString& out, QString& error) {
        const char c = peek();
        if (!isIdentifierByte(c))
            return unexpected(c, error);
        const qsizetype start = m_at;
        while (m_at < m_text.size() && isIdentifierByte(m_text.at(m_at)))
            ++m_at;
        out = QString::fromLatin1(m_text.mid(start, m_at - start));
        return true;
    }

    bool expect(char wanted, QString& error) {
        const char c = peek();
        if (c != wanted)
            return unexpected(c, error);
        ++m_at;
        return true;
    }

    bool unexpected(char c, QString& error) const {
        if (c == 0) {
            error = QStringLiteral("the file ends in the middle of an entry");
            return false;
        }
        qsizetype end = m_at + 1;
        while (end < m_text.size() && (static_cast<unsigned char>(m_text.at(end)) & 0xc0) == 0x80)
            ++end;
        error = QStringLiteral("unexpected '%1' on line %2")
                    .arg(QString::fromUtf8(m_text.mid(m_at, end - m_at)))
                    .arg(m_line);
        return false;
    }

    const QByteArray& m_text;
    qsizetype m_at = 0;
    int m_line = 1;
};

} // namespace

BootPolicy BootPolicy::fromStored(const AutostartConfig& config) {
    BootPolicy policy;
    policy.defaultAllow = config.m_default_policy;
    for (auto it = config.m_users.cbegin(); it != config.m_users.cend(); ++it) {
        const user_attrib& entry = it.value();
        if (!AutostartConfig::isReadableUserName(it.key())) {
            policy.unwritableUsers.insert(it.key(), entry.allowed.value_or(false));
            continue;
        }
        if (entry.allowed)
            policy.users.insert(it.key(), *entry.allowed);
        if (entry.startup_delay)
            policy.startupDelays.insert(it.key(), static_cast<quint32>(*entry.startup_delay));
    }
    return policy;
}

std::optional<BootPolicy> BootPolicy::fromFile(const QByteArray& text, QString& error) {
    error.clear();
    const auto root = Reader(text).file(error);
    if (!root)
        return std::nullopt;
    BootPolicy policy;
    if (const Node* node = root->find(QStringLiteral("default_policy"))) {
        if (node->value != QLatin1String("allow") && node->value != QLatin1String("deny")) {
            error = QStringLiteral("default_policy must be allow or deny");
            return std::nullopt;
        }
        policy.defaultAllow = node->value == QLatin1String("allow");
    }
    QSet<QString> seen;
    for (const Node& node : root->children) {
        if (node.key == QLatin1String("default_policy") || seen.contains(node.key))
            continue;
        seen.insert(node.key);
        if (node.value) {
            error = QStringLiteral("the entry of user %1 is not a block").arg(node.key);
            return std::nullopt;
        }
        if (const Node* delay = node.find(QStringLiteral("startup_delay"))) {
            bool ok = false;
            const QString seconds = delay->value.value_or(QString());
            const quint32 value = seconds.toUInt(&ok, 10);
            if (!ok || seconds.isEmpty() || !seconds.at(0).isDigit()) {
                error = QStringLiteral("startup_delay of user %1 must be a number of seconds")
                            .arg(node.key);
                return std::nullopt;
            }
            policy.startupDelays.insert(node.key, value);
        }
        const Node* allow = node.find(QStringLiteral("allow"));
        if (!allow)
            continue; // the user falls under the default
        if (allow->value != QLatin1String("true") && allow->value != QLatin1String("false")) {
            error = QStringLiteral("allow of user %1 must be true or false").arg(node.key);
            return std::nullopt;
        }
        policy.users.insert(node.key, allow->value == QLatin1String("true"));
    }
    return policy;
}
