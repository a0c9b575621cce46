// SPDX-License-Identifier: GPL-3.0-or-later

#include "autostart/BootPolicy.h"

#include "autostart/VBoxAutostartCfg.h"

#include <QSet>

namespace {

using VBoxAutostartCfg::Node;

// RTStrToUInt32Full in base 10: decimal digits only; past 32 bits it keeps the
// low 32 bits and only warns.
std::optional<quint32> delaySeconds(const QString& text) {
    // Empty text is no number, the same as any text holding a character other than an ASCII digit,
    // so a sign or a space also gives nullopt.
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // Adding up in 64 bits and cutting to 32 bits at the end keeps the low 32 bits even if the
        // 64-bit sum wraps, because 2^32 divides 2^64: "4294967297" (2^32 + 1) gives 1.
        value = value * 10 + static_cast<quint64>(c.unicode() - '0');
    }
    return static_cast<quint32>(value);
}

QString place(const Node& node) {
    return QStringLiteral("'%1' on line %2").arg(node.key).arg(node.line);
}

// Keys after the first of their name, which VirtualBox never looks at.
void noteRepeats(const Node& parent, const QString& where, QStringList& ignored) {
    QSet<QString> seen;
    for (const Node& child : parent.children) {
        // Only the second and later keys of a name are reported, one note for each, so three
        // "allow" keys give two notes.
        if (seen.contains(child.key))
            ignored
                << QStringLiteral("the repeated %1%2 (the first counts)").arg(place(child), where);
        seen.insert(child.key);
    }
}

// One user's entry, checked as VBoxAutostart-posix.cpp and VBoxAutostartStart.cpp
// check it when that user runs it, in their order.
void readEntry(const Node& entry, BootPolicy& policy) {
    const QString user = entry.key;
    // A user key that has a value of its own, rather than a block of keys, refuses the whole entry
    // before any key inside it is read.
    if (entry.value) {
        policy.refusedEntries.insert(user, QStringLiteral("Invalid config, user is not a compound "
                                                          "node"));
        return;
    }
    const QString where = QStringLiteral(" in the entry of %1").arg(user);
    // Repeated and unknown keys are only noted in ignored and never refuse the entry.
    noteRepeats(entry, where, policy.ignored);
    static const QStringList known{QStringLiteral("allow"), QStringLiteral("startup_delay"),
                                   QStringLiteral("VBOX_USER_HOME")};
    for (const Node& key : entry.children)
        if (!known.contains(key.key))
            policy.ignored << QStringLiteral("the unknown key %1%2").arg(place(key), where);
    if (const Node* allow = entry.find(QStringLiteral("allow"))) {
        // An allow key written as a block has no value, so it fails this test too; the refusal
        // returns at once, so a startup_delay in the same entry is never checked.
        if (allow->value != QLatin1String("true") && allow->value != QLatin1String("false")) {
            policy.refusedEntries.insert(user, QStringLiteral("'allow' must be either 'true' or "
                                                              "'false'"));
            return;
        }
        // Without an allow key the user stays out of users, and defaultAllow decides for them.
        policy.users.insert(user, allow->value == QLatin1String("true"));
    }
    const Node* delay = entry.find(QStringLiteral("startup_delay"));
    if (!delay)
        return;
    // A startup_delay written as a block is only noted, and no delay is recorded.
    if (!delay->value) {
        policy.ignored
            << QStringLiteral("the block %1%2 (only a number is read)").arg(place(*delay), where);
        return;
    }
    const auto seconds = delaySeconds(*delay->value);
    if (seconds)
        policy.startupDelays.insert(user, *seconds);
    else if (policy.users.value(user, policy.defaultAllow)) // a denied user is refused first
        policy.refusedEntries.insert(user, QStringLiteral("'startup_delay' must be an unsigned "
                                                          "number"));
}

} // namespace

BootPolicy BootPolicy::fromStored(const AutostartConfig& config) {
    BootPolicy policy;
    policy.defaultAllow = config.m_default_policy;
    for (auto it = config.m_users.cbegin(); it != config.m_users.cend(); ++it) {
        const user_attrib& entry = it.value();
        if (!AutostartConfig::isReadableUserName(it.key())) {
            // Names that cannot be written stay out of users and startupDelays, so sameDecisions
            // judges them by the default, as the file would.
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
    const auto root = VBoxAutostartCfg::parse(text, error);
    // The grammar parser has set error already.
    if (!root)
        return std::nullopt;
    BootPolicy policy;
    // Without a default_policy key, defaultAllow keeps its initial false, which means the same as
    // deny.
    if (const Node* node = root->find(QStringLiteral("default_policy"))) {
        if (node->value != QLatin1String("allow") && node->value != QLatin1String("deny")) {
            error = QStringLiteral("'default_policy' must be either 'allow' or 'deny'");
            return std::nullopt;
        }
        policy.defaultAllow = node->value == QLatin1String("allow");
    }
    noteRepeats(*root, QString(), policy.ignored);
    // Every other top-level key is the entry of the user of that name, read
    // only when that user runs VBoxAutostart.
    QSet<QString> seen;
    for (const Node& node : root->children) {
        // Only the first top-level key of a name becomes a user's entry; noteRepeats has already
        // listed the later ones as ignored.
        if (node.key == QLatin1String("default_policy") || seen.contains(node.key))
            continue;
        seen.insert(node.key);
        readEntry(node, policy);
    }
    return policy;
}
