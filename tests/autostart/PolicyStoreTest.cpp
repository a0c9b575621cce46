// SPDX-License-Identifier: GPL-3.0-or-later

#include "AutostartTestSupport.h"

#include "autostart/AutostartConfig.h"
#include "autostart/PolicyFile.h"
#include "autostart/StoredPolicy.h"
#include "support/Defaults.h"
#include "testing/sandbox/TestSandbox.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

// What the host's policy file holds from the default policy on, as bramblet-policy(5) has it.
QByteArray hostData() {
    QFile file(policyFile());
    if (!file.open(QIODevice::ReadOnly))
        return "absent";
    const QByteArray text = file.readAll();
    return text.mid(text.indexOf("default_policy"));
}

// The host's policy file, read as Bramblet reads it.
PolicyFile::Policy hostPolicy() {
    QFile file(policyFile());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QString error;
    const auto policy = PolicyFile::parse(file.readAll(), &error);
    EXPECT_TRUE(policy) << error.toStdString();
    return policy.value_or(PolicyFile::Policy{});
}

// The host's policy file lies in the sandbox; the account's own settings in
// `dir`, where a policy of an earlier version is taken over from.
class PolicyStore : public ::testing::Test {
protected:
    TestSandbox sandbox;
    QTemporaryDir dir;
    ScopedEnv settings{"BRAMBLET_SETTINGS", dir.path() + "/bramblet.ini"};
};

QMap<QString, bool> permissions(const AutostartConfig& config) {
    QMap<QString, bool> result;
    for (auto it = config.m_users.begin(); it != config.m_users.end(); ++it)
        if (it.value().allowed)
            result.insert(it.key(), *it.value().allowed);
    return result;
}

QMap<QString, int> startupDelays(const AutostartConfig& config) {
    QMap<QString, int> result;
    for (auto it = config.m_users.begin(); it != config.m_users.end(); ++it)
        if (it.value().startup_delay)
            result.insert(it.key(), *it.value().startup_delay);
    return result;
}

} // namespace

TEST_F(PolicyStore, NothingStoredMeansDenyWithNoExceptions) {
    const AutostartConfig config;
    EXPECT_FALSE(config.m_default_policy);
    EXPECT_TRUE(config.m_users.isEmpty());
    EXPECT_TRUE(config.m_exception_list.isEmpty());
}

TEST_F(PolicyStore, SaveWritesThePlainFormAndLoadRestoresIt) {
    {
        AutostartConfig config;
        config.m_default_policy = true;
        config.m_users["alice"].allowed = true;
        config.m_users["bob"].allowed = true;
        config.m_users["bob"].allowed = false; // switched off stays as an entry
        config.m_users["jean-luc"].allowed = true;
        EXPECT_TRUE(config.save());
    }
    EXPECT_EQ(hostData(), "default_policy = allow\n\n[user alice]\nallow = true\n\n[user bob]\n"
                          "allow = false\n\n[user jean-luc]\nallow = true\n");
    const AutostartConfig reloaded;
    EXPECT_TRUE(reloaded.m_default_policy);
    EXPECT_EQ(permissions(reloaded),
              (QMap<QString, bool>{{"alice", true}, {"bob", false}, {"jean-luc", true}}));

    AutostartConfig empty;
    empty.m_users.clear();
    empty.m_default_policy = false;
    empty.save();
    EXPECT_EQ(hostData(), "default_policy = deny\n");
    EXPECT_FALSE(AutostartConfig().m_default_policy);
}

TEST_F(PolicyStore, AcceptsAnyWhiteSpaceOrderAndExtraMembers) {
    Defaults::saveBool("default_policy", true);
    Defaults::saveData("user_settings",
                       " {\n \"bob\" : { \"note\": [1, 2], \"allowed\" : false },\n"
                       "\t\"alice\":{\"allowed\":true, \"extra\": {\"x\": null}} }\n");
    const AutostartConfig config;
    EXPECT_TRUE(config.m_default_policy);
    EXPECT_EQ(permissions(config), (QMap<QString, bool>{{"alice", true}, {"bob", false}}));
}

// A settings file damaged by hand or by another program.
struct DamagedSettings {
    const char* label;
    const char* defaultPolicy; // the raw INI text of default_policy, or null
    const char* userSettings;  // the stored user_settings bytes, or null
    QMap<QString, bool> kept;  // the well-formed entries that must survive
    QStringList unreadable;    // entries kept aside, written back unchanged by a save
    // The raw INI text of user_settings (a value the store cannot make), or null.
    const char* rawUserSettings = nullptr;
};

class DamagedSettingsTest : public ::testing::TestWithParam<DamagedSettings> {
protected:
    TestSandbox sandbox;
    QTemporaryDir dir;
    QString file = dir.path() + "/bramblet.ini";
    ScopedEnv settings{"BRAMBLET_SETTINGS", file};
    ScopedEnv logs{"BRAMBLET_LOG_DIR", dir.path() + "/logs"};
};

TEST_P(DamagedSettingsTest, DeniesByDefaultKeepsGoodEntriesAndLosesNothingOnSave) {
    const DamagedSettings& damaged = GetParam();
    ASSERT_TRUE(writeFile(
        file, QStringLiteral("[General]\n") +
                  (damaged.defaultPolicy ? QStringLiteral("default_policy=") +
                                               damaged.defaultPolicy + QLatin1Char('\n')
                                         : QString()) +
                  (damaged.rawUserSettings ? QStringLiteral("user_settings=") +
                                                 damaged.rawUserSettings + QLatin1Char('\n')
                                           : QString())));
    if (damaged.userSettings)
        Defaults::saveData("user_settings", damaged.userSettings);

    AutostartConfig config;
    EXPECT_FALSE(config.m_default_policy) << "damage never lets anyone in";
    EXPECT_EQ(permissions(config), damaged.kept);
    const QString log = readFile(dir.path() + "/logs/bramblet-commands.log");
    EXPECT_TRUE(log.contains(file))
        << "the damage is reported, naming the file: " << log.toStdString();

    // The administrator changes one user; nothing unread is dropped unsaid.
    config.setUserAllowed("dave", true);
    config.save();
    const PolicyFile::Policy saved = hostPolicy();
    EXPECT_EQ(saved.users.value("dave").allowed, true);
    for (auto it = damaged.kept.begin(); it != damaged.kept.end(); ++it)
        EXPECT_EQ(saved.users.value(it.key()).allowed, it.value()) << it.key().toStdString();
    // What could not be read is taken over as a deny, never the default, and
    // what it held stays in the file beside it.
    for (const QString& user : damaged.unreadable) {
        EXPECT_EQ(saved.users.value(user).allowed, false) << user.toStdString();
        EXPECT_TRUE(hostData().contains("[user " + user.toUtf8() +
                                        "]\n# could not be read in the earlier form, so denied: "))
            << hostData().constData();
    }
    const QString after = readFile(dir.path() + "/logs/bramblet-commands.log");
    const bool wholeValueUnreadable =
        (damaged.userSettings && !QJsonDocument::fromJson(damaged.userSettings).isObject()) ||
        damaged.rawUserSettings;
    EXPECT_EQ(after.contains("are lost"), wholeValueUnreadable) << after.toStdString();

    const AutostartConfig reloaded;
    EXPECT_FALSE(reloaded.m_default_policy);
    EXPECT_EQ(reloaded.m_users.value("dave").allowed, true);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedSettingsTest,
    ::testing::Values(
        DamagedSettings{
            "deny_as_a_word", "deny", R"({"alice":{"allowed":true}})", {{"alice", true}}, {}},
        DamagedSettings{"allow_as_a_word", "allow", nullptr, {}, {}},
        DamagedSettings{"number", "1", R"({"alice":{"allowed":false}})", {{"alice", false}}, {}},
        DamagedSettings{"list", "true, false", nullptr, {}, {}},
        DamagedSettings{"truncated_json", "true", R"({"alice":{"allowed":true})", {}, {}},
        DamagedSettings{"not_json", "true", "allowed for alice", {}, {}},
        DamagedSettings{"array", "true", "[]", {}, {}},
        DamagedSettings{"string", "true", R"("alice")", {}, {}},
        DamagedSettings{
            "one_bad_entry_among_good",
            "true",
            R"({"alice":{"allowed":true},"bob":{"allowed":"no"},"carol":{"allowed":false}})",
            {{"alice", true}, {"carol", false}},
            {"bob"}},
        DamagedSettings{
            "wrong_types",
            "true",
            R"({"a":true,"b":{},"c":{"allowed":1},"d":{"allowed":null},"e":{"allowed":true}})",
            {{"e", true}},
            {"a", "b", "c", "d"}},
        DamagedSettings{"bad_startup_delays",
                        "true",
                        R"({"a":{"startup_delay":-1},"b":{"startup_delay":3601},)"
                        R"("c":{"startup_delay":1.5},"d":{"startup_delay":"30"},)"
                        R"("e":{"allowed":true,"startup_delay":null},)"
                        R"("f":{"allowed":false,"startup_delay":3600}})",
                        {{"f", false}},
                        {"a", "b", "c", "d", "e"}},
        // Values the store itself cannot make into anything: the table is
        // damaged, not absent, and an allow beside it counts as deny.
        DamagedSettings{"invalid_table", "true", nullptr, {}, {}, "@Invalid()"},
        DamagedSettings{"rect_table", "true", nullptr, {}, {}, "@Rect(1 2 3 4)"},
        DamagedSettings{"variant_table", "true", nullptr, {}, {}, "@Variant(garbage)"},
        DamagedSettings{"invalid_policy",
                        "@Invalid()",
                        R"({"alice":{"allowed":false}})",
                        {{"alice", false}},
                        {}}),
    [](const ::testing::TestParamInfo<DamagedSettings>& info) { return info.param.label; });

TEST_F(PolicyStore, WhatTheProgramWroteIsReadWithoutAReport) {
    ScopedEnv logs{"BRAMBLET_LOG_DIR", dir.path() + "/logs"};
    for (const bool allow : {true, false}) {
        {
            AutostartConfig config;
            config.m_default_policy = allow;
            config.m_users["alice"].allowed = true;
            config.m_users["bob"].allowed = false;
            ASSERT_TRUE(config.save());
        }
        const AutostartConfig config;
        EXPECT_EQ(config.m_default_policy, allow);
        EXPECT_EQ(permissions(config), (QMap<QString, bool>{{"alice", true}, {"bob", false}}));
        EXPECT_FALSE(config.m_policy_refused);
    }
    const QString log = readFile(dir.path() + "/logs/bramblet-commands.log");
    EXPECT_FALSE(log.contains(policyFile() + ": ")) << log.toStdString();
}

// A host file of an earlier version (QSettings holding JSON) is read once,
// told, and the next save writes the plain form.
TEST_F(PolicyStore, TheEarlierFormIsReadOnceAndTakenOver) {
    ScopedEnv logs{"BRAMBLET_LOG_DIR", dir.path() + "/logs"};
    {
        QSettings host(policyFile(), QSettings::IniFormat);
        host.setValue("default_policy", true);
        host.setValue("user_settings", QByteArray(R"({"alice":{"allowed":true,"startup_delay":5},)"
                                                  R"("bob":{"allowed":false}})"));
    }
    AutostartConfig config;
    EXPECT_TRUE(config.m_default_policy);
    EXPECT_EQ(permissions(config), (QMap<QString, bool>{{"alice", true}, {"bob", false}}));
    EXPECT_EQ(startupDelays(config), (QMap<QString, int>{{"alice", 5}}));
    EXPECT_TRUE(readFile(dir.path() + "/logs/bramblet-commands.log").contains("earlier form"));
    ASSERT_TRUE(config.save());
    EXPECT_EQ(hostData(), "default_policy = allow\n\n[user alice]\nallow = true\nstartup_delay = "
                          "5\n\n[user bob]\nallow = false\n");
    const AutostartConfig reloaded;
    EXPECT_TRUE(reloaded.m_default_policy);
    EXPECT_EQ(permissions(reloaded), permissions(config));
}

// A damaged plain file is refused with its line, never read as empty, and a
// save stores nothing over it.
TEST_F(PolicyStore, ADamagedFileIsRefusedWithItsLineAndKeptAsItIs) {
    const QByteArray damaged = "default_policy = allow\n[user alice]\nallow = yes\n";
    ASSERT_TRUE(writeFile(policyFile(), QString::fromUtf8(damaged)));
    AutostartConfig config;
    ASSERT_TRUE(config.m_policy_refused);
    EXPECT_TRUE(config.m_policy_refused->contains(policyFile() + ": line 3: allow is true or "
                                                                 "false, not 'yes'"))
        << config.m_policy_refused->toStdString();
    EXPECT_FALSE(config.m_default_policy);
    EXPECT_TRUE(config.m_users.isEmpty());
    config.setUserAllowed("bob", true);
    QString error;
    EXPECT_FALSE(config.save(&error));
    EXPECT_TRUE(error.contains("line 3")) << error.toStdString();
    EXPECT_EQ(readFile(policyFile()).toUtf8(), damaged);
}

// Settings stored before start delays existed load as they were and are saved
// back byte for byte; a delay is stored beside the permission, or on its own
// for a user who follows the default policy.
TEST_F(PolicyStore, StartupDelaysAreOptionalPartsOfAUserEntry) {
    const QByteArray older = R"({"alice":{"allowed":true},"bob":{"allowed":false}})";
    Defaults::saveData("user_settings", older);
    {
        AutostartConfig config;
        EXPECT_EQ(permissions(config), (QMap<QString, bool>{{"alice", true}, {"bob", false}}));
        EXPECT_TRUE(startupDelays(config).isEmpty());
        config.save();
        EXPECT_EQ(hostData(), "default_policy = deny\n\n[user alice]\nallow = true\n\n[user bob]\n"
                              "allow = false\n");

        config.setStartupDelay("alice", 30);
        config.setStartupDelay("carol", 0);
        config.save();
    }
    EXPECT_EQ(hostData(), "default_policy = deny\n\n[user alice]\nallow = true\nstartup_delay = "
                          "30\n\n[user bob]\nallow = false\n\n[user carol]\nstartup_delay = 0\n");
    AutostartConfig reloaded;
    EXPECT_EQ(permissions(reloaded), (QMap<QString, bool>{{"alice", true}, {"bob", false}}));
    EXPECT_EQ(startupDelays(reloaded), (QMap<QString, int>{{"alice", 30}, {"carol", 0}}));
    EXPECT_FALSE(reloaded.m_users.value("carol").allowed.has_value())
        << "carol follows the default";

    // Clearing the last part set removes the entry: the user is as never touched.
    reloaded.setStartupDelay("carol", std::nullopt);
    reloaded.setStartupDelay("alice", std::nullopt);
    reloaded.setUserAllowed("bob", std::nullopt);
    EXPECT_EQ(reloaded.m_users.keys(), QStringList{"alice"});
    reloaded.save();
    EXPECT_EQ(hostData(), "default_policy = deny\n\n[user alice]\nallow = true\n");
}
