#include "autostart/StoredPolicy.h"

#include "support/Defaults.h"
#include "support/Log.h"
#include "support/Text.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <cmath>
#include <cstdio>

namespace {

const QString DEFAULT_POLICY_KEY = QStringLiteral("default_policy");
const QString USER_SETTINGS_KEY = QStringLiteral("user_settings");
const QString ALLOWED_KEY = QStringLiteral("allowed");
const QString STARTUP_DELAY_KEY = QStringLiteral("startup_delay");

// How much of a damaged value a report quotes.
constexpr qsizetype kQuotedBytes = 200;

QString quotedValue(const QString& text) {
    const QString cut =
        text.size() > kQuotedBytes ? text.left(kQuotedBytes) + QStringLiteral("...") : text;
    return QLatin1Char('\'') + Text::visible(cut) + QLatin1Char('\'');
}

QString settingsPrefix() {
    return Defaults::settingsFile() + QStringLiteral(": ");
}

// "true" or "false" as saveBool writes it; anything else is not ours.
std::optional<bool> storedBool(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    if (value.toString() == QLatin1String("true"))
        return true;
    if (value.toString() == QLatin1String("false"))
        return false;
    return std::nullopt;
}

QString storedText(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

// One user's entry as save writes it: "allowed" a JSON boolean, "startup_delay"
// a whole number of seconds in range, either or both. Members besides these
// are left to whoever wrote them.
std::optional<user_attrib> userEntry(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    user_attrib entry;
    const QJsonValue allowed = object.value(ALLOWED_KEY);
    if (allowed.isBool())
        entry.allowed = allowed.toBool();
    else if (!allowed.isUndefined())
        return std::nullopt;
    const QJsonValue delay = object.value(STARTUP_DELAY_KEY);
    if (!delay.isUndefined()) {
        const double seconds = delay.toDouble(-1);
        if (!delay.isDouble() || seconds != std::floor(seconds) || seconds < 0 ||
            seconds > AutostartConfig::maxStartupDelay)
            return std::nullopt;
        entry.startup_delay = static_cast<int>(seconds);
    }
    if (entry.isEmpty())
        return std::nullopt;
    return entry;
}

void readUsers(const QByteArray& data, StoredPolicy& policy) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        policy.unreadableValue = data;
        reportSettingsProblem(settingsPrefix() + USER_SETTINGS_KEY +
                              QStringLiteral(" is not the JSON object Bramblet writes (") +
                              (error.error != QJsonParseError::NoError
                                   ? error.errorString()
                                   : QStringLiteral("not an object")) +
                              QStringLiteral("): ") + quotedValue(QString::fromUtf8(data)) +
                              QStringLiteral("; no user entry applies and the default policy "
                                             "counts as deny"));
        return;
    }
    QMap<QString, user_attrib> users;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (const auto entry = userEntry(it.value())) {
            users.insert(it.key(), *entry);
            continue;
        }
        policy.unreadableEntries.insert(it.key(), it.value());
        reportSettingsProblem(
            settingsPrefix() + QStringLiteral("the entry of user ") + quotedValue(it.key()) +
            QStringLiteral(" in ") + USER_SETTINGS_KEY +
            QStringLiteral(" is not {\"allowed\": true or false, \"startup_delay\": 0 to %1}, "
                           "either or both: ")
                .arg(AutostartConfig::maxStartupDelay) +
            quotedValue(QString::fromUtf8(QJsonDocument(QJsonObject{{it.key(), it.value()}})
                                              .toJson(QJsonDocument::Compact))) +
            QStringLiteral("; it is kept as it is, and the default policy counts as deny"));
    }
    policy.users = users;
}

} // namespace

StoredPolicy readStoredPolicy() {
    StoredPolicy policy;
    const QVariant stored = Defaults::loadStored(DEFAULT_POLICY_KEY);
    if (stored.isValid()) {
        if (const auto value = storedBool(stored)) {
            policy.defaultPolicy = *value;
        } else {
            policy.unreadablePolicy = storedText(stored);
            reportSettingsProblem(settingsPrefix() + DEFAULT_POLICY_KEY +
                                  QStringLiteral(" holds ") +
                                  quotedValue(*policy.unreadablePolicy) +
                                  QStringLiteral(", not true or false as Bramblet writes it; the "
                                                 "default policy counts as deny"));
        }
    }
    if (const auto data = Defaults::loadData(USER_SETTINGS_KEY))
        readUsers(*data, policy);
    if (policy.unreadablePolicy || policy.unreadableValue || !policy.unreadableEntries.isEmpty()) {
        policy.allowOverruled = policy.defaultPolicy;
        policy.defaultPolicy = false;
    }
    return policy;
}

QByteArray encodeUsers(const QMap<QString, user_attrib>& users,
                       const QJsonObject& unreadableEntries) {
    QJsonObject object = unreadableEntries;
    for (auto it = users.begin(); it != users.end(); ++it) {
        QJsonObject entry;
        if (it.value().allowed)
            entry.insert(ALLOWED_KEY, *it.value().allowed);
        if (it.value().startup_delay)
            entry.insert(STARTUP_DELAY_KEY, *it.value().startup_delay);
        object.insert(it.key(), entry);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void reportSettingsProblem(const QString& message) {
    static QMutex mutex;
    static QSet<QString> reported;
    {
        const QMutexLocker locked(&mutex);
        if (reported.contains(message))
            return;
        reported.insert(message);
    }
    QString program = QCoreApplication::applicationName();
    if (program.isEmpty())
        program = QStringLiteral("bramblet");
    const QByteArray line =
        (program + QStringLiteral(": ") + Text::visible(message) + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    log(message, Logger::TMP_LOG);
}
