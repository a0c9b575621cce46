// SPDX-License-Identifier: GPL-3.0-or-later

#include "autostart/StoredPolicy.h"

#include "autostart/PolicyFile.h"
#include "host/HostProfile.h"
#include "privileged/AdminProtocol.h"
#include "privileged/Authorise.h"
#include "support/Defaults.h"
#include "support/Log.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"
#include "support/Text.h"
#include "support/TrustedFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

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

// The file the policy is being read from, for reports.
QString& readingFrom() {
    static thread_local QString file;
    return file;
}

QString settingsPrefix() {
    return readingFrom() + QStringLiteral(": ");
}

QVariant storedValue(const QString& file, const QString& key) {
    return QSettings(file, QSettings::IniFormat).value(key);
}

// The text after `key=` as the file holds it, for a value the store reads as
// nothing although the key is there (`@Invalid()`, a type it cannot make).
QByteArray rawValue(const QString& file, const QString& key) {
    QFile in(file);
    if (in.open(QIODevice::ReadOnly)) {
        while (!in.atEnd()) {
            const QByteArray line = in.readLine(64 * 1024).trimmed();
            const qsizetype equals = line.indexOf('=');
            if (equals > 0 && line.left(equals).trimmed() == key.toUtf8())
                return line.mid(equals + 1).trimmed();
        }
    }
    return QByteArrayLiteral("@Invalid()");
}

// Whether the key is there with a value the store cannot give: damage, not
// absence, which must not let a stored deny be forgotten.
bool storedButUnreadable(const QString& file, const QString& key, const QVariant& value) {
    return !value.isValid() && QSettings(file, QSettings::IniFormat).contains(key);
}

// A hand-written value with commas, which the store splits into a list, comes
// back joined as it was written.
std::optional<QByteArray> storedData(const QString& file, const QString& key) {
    const QVariant value = storedValue(file, key);
    if (storedButUnreadable(file, key, value))
        return rawValue(file, key);
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", ")).toUtf8();
    return value.toByteArray();
}

// Whether this account's own settings still hold a policy, as every account
// kept its own before the host had one.
bool accountHoldsPolicy() {
    const QSettings settings(Defaults::settingsFile(), QSettings::IniFormat);
    return settings.contains(DEFAULT_POLICY_KEY) || settings.contains(USER_SETTINGS_KEY);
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

namespace {

bool onLinux() {
    return Host::current().name() == QLatin1String("linux");
}

// A system file beside the other system settings of the host.
QString policySystemPath() {
    return onLinux() ? QStringLiteral("/etc/bramblet/policy.ini")
                     : QStringLiteral("/Library/Preferences/Bramblet/policy.ini");
}

// The host's file, bounded, never a FIFO or a link; on Linux only when it and
// the folders above it are root's alone, as it decides whose machines start.
TrustedFile::Read readHostFile() {
    if (onLinux())
        return TrustedFile::readTrusted(policySystemPath(), TrustedFile::kSettingsBytes);
    return TrustedFile::readRegular(policyFile(), TrustedFile::kSettingsBytes);
}

// Whether the host's file decided the policy (read or refused): otherwise the
// earlier form is read from it by the settings store.
bool readHostPolicy(StoredPolicy& policy) {
    const QString file = policyFile();
    const TrustedFile::Read read = readHostFile();
    QString why = read.error;
    if (read.ok() && !PolicyFile::isEarlierForm(read.data)) {
        const auto parsed = PolicyFile::parse(read.data, &why);
        if (parsed) {
            policy.defaultPolicy = parsed->defaultPolicy;
            policy.users = parsed->users;
            return true;
        }
        why = file + QStringLiteral(": ") + why;
    }
    if (!why.isEmpty()) {
        policy.refused = why;
        reportSettingsProblem(why + QStringLiteral("; the host's policy is not used until it is "
                                                   "mended (see bramblet-policy(5)): no user entry "
                                                   "applies, the default counts as deny, and no "
                                                   "change is stored"));
        return true;
    }
    policy.earlierForm = true;
    reportSettingsProblem(file + QStringLiteral(": the policy is in the earlier form; it is read "
                                                "as it is, and the next change writes it as "
                                                "bramblet-policy(5) describes"));
    return false;
}

} // namespace

QString policyFile() {
    return SystemPaths::resolve(policySystemPath());
}

StoredPolicy readStoredPolicy() {
    StoredPolicy policy;
    // Until the host's file exists, an account's own policy of an earlier
    // version stands in for it; the first save takes it over.
    QString file = policyFile();
    const bool hostHasOne = AutostartConfig::entryExists(file);
    if (accountHoldsPolicy()) {
        if (hostHasOne) {
            reportSettingsProblem(Defaults::settingsFile() +
                                  QStringLiteral(": the autostart policy this account kept "
                                                 "before is not used; the host's policy in ") +
                                  file + QStringLiteral(" applies to every account"));
        } else {
            file = Defaults::settingsFile();
            policy.fromAccount = true;
            reportSettingsProblem(file +
                                  QStringLiteral(": this account's autostart policy is "
                                                 "taken over as the host's; the next "
                                                 "change keeps it in ") +
                                  policyFile() + QStringLiteral(" for every account"));
        }
    }
    if (hostHasOne && !policy.fromAccount && readHostPolicy(policy))
        return policy;
    readingFrom() = file;
    const QVariant stored = storedValue(file, DEFAULT_POLICY_KEY);
    if (stored.isValid() || storedButUnreadable(file, DEFAULT_POLICY_KEY, stored)) {
        if (const auto value = storedBool(stored)) {
            policy.defaultPolicy = *value;
        } else {
            policy.unreadablePolicy = stored.isValid()
                                          ? storedText(stored)
                                          : QString::fromUtf8(rawValue(file, DEFAULT_POLICY_KEY));
            reportSettingsProblem(settingsPrefix() + DEFAULT_POLICY_KEY +
                                  QStringLiteral(" holds ") +
                                  quotedValue(*policy.unreadablePolicy) +
                                  QStringLiteral(", not true or false as Bramblet writes it; the "
                                                 "default policy counts as deny"));
        }
    }
    if (const auto data = storedData(file, USER_SETTINGS_KEY))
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
        if (it.value().isEmpty())
            continue; // says nothing: as if never named
        QJsonObject entry;
        if (it.value().allowed)
            entry.insert(ALLOWED_KEY, *it.value().allowed);
        if (it.value().startup_delay)
            entry.insert(STARTUP_DELAY_KEY, *it.value().startup_delay);
        object.insert(it.key(), entry);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString policyBasis() {
    QFile file(policyFile());
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return AdminProtocol::policyDigest(std::nullopt);
    return AdminProtocol::policyDigest(file.read(16 * 1024 * 1024));
}

bool writeStoredPolicy(bool defaultPolicy, const QByteArray& users, QString* error,
                       const QString& basis, bool* changedMeanwhile) {
    if (changedMeanwhile)
        *changedMeanwhile = false;
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // The file is made with the user's rights in a folder only this process
    // can use (0700), then put in place as root: owned by root, 0644.
    const QTemporaryDir work(SystemPaths::tempFolder() + QStringLiteral("/bramblet-policy-XXXXXX"));
    if (!work.isValid())
        return fail(QStringLiteral("no private work folder could be made in ") +
                    SystemPaths::tempFolder());
    const QString draft = work.filePath(QStringLiteral("policy.ini"));
    {
        PolicyFile::Policy next;
        next.defaultPolicy = defaultPolicy;
        const QJsonObject entries = QJsonDocument::fromJson(users).object();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            const auto entry = userEntry(it.value());
            if (!entry) {
                // Taken over as a deny, never as the default, with what it held.
                reportSettingsProblem(policyFile() + QStringLiteral(": user ") +
                                      quotedValue(it.key()) +
                                      QStringLiteral(": the entry that could not be read is "
                                                     "written as a deny, with what it held in "
                                                     "a comment"));
                next.users.insert(it.key(), user_attrib{false, std::nullopt});
                next.notes.insert(
                    it.key(),
                    QStringLiteral("could not be read in the earlier form, so denied: ") +
                        QString::fromUtf8(QJsonDocument(QJsonObject{{it.key(), it.value()}})
                                              .toJson(QJsonDocument::Compact)));
                continue;
            }
            next.users.insert(it.key(), *entry);
        }
        QString why;
        const auto bytes = PolicyFile::serialize(next, &why);
        if (!bytes)
            return fail(why + QStringLiteral("; nothing was stored"));
        QFile out(draft);
        if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size() || !out.flush())
            return fail(QStringLiteral("the policy could not be written to ") + draft);
    }
    const QString file = policyFile();
    QFile drafted(draft);
    if (!drafted.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("the policy could not be read back from ") + draft);
    const QByteArray content = drafted.read(1024 * 1024);
    // The helper writes it under its lock, only over the file this change was based on.
    const ToolOutcome run = runAdminOperation({QStringLiteral("policy-write"), basis}, content);
    if (run.started && run.exitStatus == AdminProtocol::kChangedMeanwhile &&
        run.timedOutAfter == 0) {
        if (changedMeanwhile)
            *changedMeanwhile = true;
        return fail(QStringLiteral("the host's policy ") + file +
                    QStringLiteral(" was changed by someone else meanwhile"));
    }
    if (!run.succeeded())
        return fail(QStringLiteral("the host's policy ") + file +
                    QStringLiteral(" could not be written with administrator rights: ") +
                    run.failure());
    // Taken over: this account's own copy is never read again.
    if (accountHoldsPolicy()) {
        QSettings settings(Defaults::settingsFile(), QSettings::IniFormat);
        settings.remove(DEFAULT_POLICY_KEY);
        settings.remove(USER_SETTINGS_KEY);
        settings.sync();
        reportSettingsProblem(Defaults::settingsFile() +
                              QStringLiteral(": this account's autostart policy is now the "
                                             "host's, in ") +
                              file + QStringLiteral(", and is removed here"));
    }
    return true;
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
