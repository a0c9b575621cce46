#include "AutostartTestSupport.h"

#include "autostart/AutostartConfig.h"
#include "support/Defaults.h"

#include <gtest/gtest.h>

namespace {

class PolicyStore : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ScopedEnv settings{"BRAMBLET_SETTINGS", dir.path() + "/bramblet.ini"};
};

QMap<QString, bool> permissions(const AutostartConfig& config) {
    QMap<QString, bool> result;
    for (auto it = config.m_users.begin(); it != config.m_users.end(); ++it)
        result.insert(it.key(), it.value().allowed);
    return result;
}

} // namespace

TEST_F(PolicyStore, NothingStoredMeansDenyWithNoExceptions) {
    const AutostartConfig config;
    EXPECT_FALSE(config.m_default_policy);
    EXPECT_TRUE(config.m_users.isEmpty());
    EXPECT_TRUE(config.m_exception_list.isEmpty());
}

TEST_F(PolicyStore, SaveWritesCompactJsonAndLoadRestoresIt) {
    {
        AutostartConfig config;
        config.m_default_policy = true;
        config.m_users["alice"].allowed = true;
        config.m_users["bob"].allowed = true;
        config.m_users["bob"].allowed = false; // switched off stays as an entry
        config.m_users["jean-luc"].allowed = true;
        config.save();
    }
    EXPECT_EQ(Defaults::loadData("user_settings").value_or("absent"),
              QByteArray(R"({"alice":{"allowed":true},"bob":{"allowed":false},)"
                         R"("jean-luc":{"allowed":true}})"));
    const AutostartConfig reloaded;
    EXPECT_TRUE(reloaded.m_default_policy);
    EXPECT_EQ(permissions(reloaded),
              (QMap<QString, bool>{{"alice", true}, {"bob", false}, {"jean-luc", true}}));

    AutostartConfig empty;
    empty.m_users.clear();
    empty.m_default_policy = false;
    empty.save();
    EXPECT_EQ(Defaults::loadData("user_settings").value_or("absent"), QByteArray("{}"));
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

TEST_F(PolicyStore, UndecodableUserSettingsLeaveTheMapAsItWas) {
    const char* bad[] = {
        "not json",
        "[]",
        "\"alice\"",
        R"({"alice":true})",
        R"({"alice":{}})",
        R"({"alice":{"allowed":"yes"}})",
        R"({"alice":{"allowed":1}})",
        R"({"alice":{"allowed":true},"bob":{"note":"no permission"}})",
        R"({"alice":{"allowed":true})",
    };
    for (const char* data : bad) {
        Defaults::saveBool("default_policy", true);
        Defaults::saveData("user_settings", data);
        const AutostartConfig fresh;
        EXPECT_TRUE(fresh.m_default_policy) << data; // the Boolean still loads
        EXPECT_TRUE(fresh.m_users.isEmpty()) << data;

        AutostartConfig holding;
        holding.m_users = {{"carol", {true}}};
        holding.load();
        EXPECT_EQ(permissions(holding), (QMap<QString, bool>{{"carol", true}})) << data;
    }
}
