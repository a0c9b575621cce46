// SPDX-License-Identifier: GPL-3.0-or-later

// bramblet-cli policy: the default policy and each user's permission and startup delay.
#include "autostart/AutostartConfig.h"
#include "cli/CommandSupport.h"
#include "cli/Rights.h"
#include "support/Defaults.h"
#include "vbox/UserList.h"
#include "vbox/VMTables.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

using namespace CliOutput;
using namespace CliSupport;

namespace {

// "allow" gives true and "deny" gives false. Any other word, "default" included, gives nullopt, so
// callers handle "default" themselves.
std::optional<bool> parseAllowDeny(const QString& word) {
    if (word == QLatin1String("allow"))
        return true;
    if (word == QLatin1String("deny"))
        return false;
    return std::nullopt;
}

// The policy as the window shows it: every user of the pop-up, then users who
// have a stored entry but are no longer listed. `usersError`: why the users
// could not be listed (then those with an entry may be all there is).
QStringList policyUsers(const AutostartConfig& config, QString& usersError) {
    // Listed users keep their loaded order, and stored-only users follow in ordinal order. For
    // example, listed users B and A with a stored entry for C give B, A, C.
    QStringList users = loadUserNames(&usersError);
    QStringList others;
    for (auto it = config.m_users.cbegin(); it != config.m_users.cend(); ++it)
        if (!users.contains(it.key()))
            others << it.key();
    sortNames(others, SortOrder::Ordinal);
    return users + others;
}

QString startupDelayText(int seconds) {
    return QStringLiteral("startup delay %1 s").arg(seconds);
}

// One user's row of the policy table: "alice:", the permission, the delay.
QStringList userRow(const AutostartConfig& config, const QString& user) {
    // value() yields an empty entry for a user with none stored, so the row shows "default
    // (allow)" or "default (deny)" following the default policy.
    const user_attrib entry = config.m_users.value(user);
    QStringList row{user + QLatin1Char(':'),
                    entry.allowed
                        ? allowDeny(*entry.allowed)
                        : QStringLiteral("default (%1)").arg(allowDeny(config.m_default_policy))};
    // The delay column appears only when a delay is stored.
    if (entry.startup_delay)
        row << startupDelayText(*entry.startup_delay);
    return row;
}

// "allowed" reads false when unset, so "set" tells an explicit deny from none. "effective"
// resolves an unset permission through the default policy, and "startup_delay" is null when none
// is stored.
QJsonObject userJson(const AutostartConfig& config, const QString& user) {
    const user_attrib entry = config.m_users.value(user);
    return QJsonObject{
        {QStringLiteral("user"), user},
        {QStringLiteral("allowed"), entry.allowed.value_or(false)},
        {QStringLiteral("set"), entry.allowed.has_value()},
        {QStringLiteral("effective"), allowDeny(entry.allowed.value_or(config.m_default_policy))},
        {QStringLiteral("startup_delay"),
         entry.startup_delay ? QJsonValue(*entry.startup_delay) : QJsonValue()}};
}

// Prints the policy; as 'vms' does with machines it cannot read, what is known
// is shown and a list of users that failed is an error (exit status 1).
int printPolicy(const AutostartConfig& config, bool json) {
    QString usersError;
    const QStringList users = policyUsers(config, usersError);
    // done runs after the output is printed, so what is known is still shown when the exit status
    // fails. A refused policy is reported before a users error.
    const auto done = [&]() {
        if (config.m_policy_refused)
            return failure(QStringLiteral("the host's policy could not be used: ") +
                           *config.m_policy_refused);
        if (usersError.isEmpty())
            return kExitOk;
        return failure(QStringLiteral("the users could not be listed (") + usersError +
                       QStringLiteral("); only users with a stored entry are shown"));
    };
    if (json) {
        QJsonArray entries;
        for (const QString& user : users)
            entries.append(userJson(config, user));
        printJson(
            QJsonObject{{QStringLiteral("default_policy"), allowDeny(config.m_default_policy)},
                        {QStringLiteral("users"), entries}});
        return done();
    }
    QList<QStringList> rows{
        {QStringLiteral("default policy:"), allowDeny(config.m_default_policy)}};
    for (const QString& user : users)
        rows << userRow(config, user);
    print(table(rows));
    return done();
}

// What a setter changed, as stored now: the default policy, or the user's
// entry; "(unchanged)" when it was so already.
void reportChange(const AutostartConfig& before, const AutostartConfig& stored, const QString& user,
                  bool json) {
    // A user without an entry maps to a pair of empty optionals, so a missing entry and an entry
    // with neither value set compare as equal.
    const auto entryOf = [&user](const AutostartConfig& config) {
        const auto entry = config.m_users.constFind(user);
        return entry == config.m_users.cend() ? std::pair<std::optional<bool>, std::optional<int>>()
                                              : std::pair(entry->allowed, entry->startup_delay);
    };
    // An empty user means the 'policy default' setter ran, so only the default policy is compared.
    const bool changed = user.isEmpty() ? before.m_default_policy != stored.m_default_policy
                                        : entryOf(before) != entryOf(stored);
    if (json) {
        QJsonObject object = user.isEmpty() ? QJsonObject{{QStringLiteral("default_policy"),
                                                           allowDeny(stored.m_default_policy)}}
                                            : userJson(stored, user);
        object.insert(QStringLiteral("changed"), changed);
        reportJson(object);
        return;
    }
    QStringList row = user.isEmpty() ? QStringList{QStringLiteral("default policy:"),
                                                   allowDeny(stored.m_default_policy)}
                                     : userRow(stored, user);
    if (!changed)
        row << QStringLiteral("(unchanged)");
    report(table({row}));
}

// --startup-delay: a number of seconds, or "default" for none.
struct StartupDelayChoice {
    std::optional<int> seconds;
    // A nonzero exitCode means usageError has already printed the reason, and the caller returns
    // that code as is.
    int exitCode = kExitOk; // not kExitOk: the choice was refused (and reported)
};

// "default" gives no seconds with kExitOk, which later clears the delay. The digits pattern
// rejects signs, spaces and the empty string. "007" is read as 7.
StartupDelayChoice parseStartupDelay(const QString& word) {
    if (word == QLatin1String("default"))
        return {};
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(word).hasMatch())
        return {std::nullopt, usageError(QStringLiteral("--startup-delay takes a number of "
                                                        "seconds or default, not %1")
                                             .arg(quoted(word)))};
    bool ok = false;
    const qint64 value = word.toLongLong(&ok, 10);
    // A string of digits too long for qint64 fails toLongLong, so it gets the same range message
    // as any value above maxStartupDelay. 0 is accepted.
    if (!ok || value > AutostartConfig::maxStartupDelay)
        return {std::nullopt,
                usageError(QStringLiteral("the startup delay must be 0 to %1 seconds, not %2")
                               .arg(AutostartConfig::maxStartupDelay)
                               .arg(word))};
    return {static_cast<int>(value)};
}

} // namespace

namespace CliCommands {

int policy(const CliArguments& args) {
    const QStringList operands = operandsOf(args);
    const std::optional<QString> startupDelay = args.value("startup-delay");
    // Without operands the command only prints, and --startup-delay has no user to apply to there.
    if (operands.isEmpty()) {
        if (startupDelay)
            return usageError(QStringLiteral("--startup-delay needs 'policy user USER'"));
        return printPolicy(AutostartConfig(), args.json);
    }
    // Rights are needed only for a change; printing the policy needs none.
    if (const auto missing = CliRights::check(QStringLiteral("policy")))
        return *missing;

    AutostartConfig config;
    // A copy of the policy as loaded, before any change, lets reportChange mark "(unchanged)".
    const AutostartConfig before = config;
    const QString what = operands[0];
    QString user;
    if (what == QLatin1String("default")) {
        if (operands.size() != 2)
            return usageError(QStringLiteral("'policy default' needs allow or deny"));
        if (startupDelay)
            return usageError(QStringLiteral("--startup-delay needs 'policy user USER'"));
        const auto value = parseAllowDeny(operands[1]);
        if (!value)
            return usageError(QStringLiteral("'policy default' takes allow or deny, not %1")
                                  .arg(quoted(operands[1])));
        config.m_default_policy = *value;
    } else if (what == QLatin1String("user")) {
        // The permission may be left out when only the startup delay changes.
        if (operands.size() != 3 && !(operands.size() == 2 && startupDelay))
            return usageError(QStringLiteral("'policy user' needs USER and allow, deny or "
                                             "default, or --startup-delay N|default"));
        // "default": the user's own permission goes; the default policy applies.
        bool followsDefault = false;
        // For "default", allowed stays empty while followsDefault is true, so setUserAllowed
        // receives nullopt and the user's own permission is removed.
        std::optional<bool> allowed;
        // With two operands, as in "policy user U --startup-delay 5", the permission is left
        // untouched and only the delay changes.
        if (operands.size() == 3) {
            followsDefault = operands[2] == QLatin1String("default");
            allowed = parseAllowDeny(operands[2]);
            if (!allowed && !followsDefault)
                return usageError(
                    QStringLiteral("'policy user' takes allow, deny or default, not %1")
                        .arg(quoted(operands[2])));
        }
        // The delay is parsed before the user is checked, so a malformed delay is reported first.
        StartupDelayChoice delay;
        if (startupDelay) {
            delay = parseStartupDelay(*startupDelay);
            if (delay.exitCode != kExitOk)
                return delay.exitCode;
        }
        user = operands[1];
        if (const auto refused = checkUser(user))
            return *refused;
        // The permission is written only when one was given, allow, deny or default.
        if (allowed || followsDefault)
            config.setUserAllowed(user, allowed);
        // A delay of "default" reaches setStartupDelay as nullopt, clearing the stored delay.
        if (startupDelay)
            config.setStartupDelay(user, delay.seconds);
    } else {
        return usageError(
            QStringLiteral("unknown policy setting %1 (default or user)").arg(quoted(what)));
    }
    QString saveError;
    if (!config.save(&saveError))
        return failure(saveError);

    // Show what is now stored, read back as the window would load it.
    const AutostartConfig stored;
    // For the default setter the user is empty, and both lookups give empty entries; kept then
    // compares the default policy instead.
    const user_attrib wanted = config.m_users.value(user);
    const user_attrib got = stored.m_users.value(user);
    const bool kept =
        user.isEmpty() ? stored.m_default_policy == config.m_default_policy
                       : got.allowed == wanted.allowed && got.startup_delay == wanted.startup_delay;
    // The configuration is reloaded after saving. If it does not hold what was saved, the command
    // fails even though save reported success.
    if (!kept)
        return failure(QStringLiteral("could not store the policy in ") +
                       shown(Defaults::settingsFile()));
    // A stored entry whose name AutostartConfig::isReadableUserName rejects is noted, since that
    // user is left out of the configuration file.
    if (!user.isEmpty() && !got.isEmpty() && !AutostartConfig::isReadableUserName(user))
        noteUnreadableUsers({user});
    // The report compares the policy as loaded with the one read back, not with the one saved.
    reportChange(before, stored, user, args.json);
    return kExitOk;
}

} // namespace CliCommands
