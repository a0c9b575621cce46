// SPDX-License-Identifier: GPL-3.0-or-later

#include "AutostartTestSupport.h"
#include "ConfigGrammar.h"

#include "autostart/AutostartConfig.h"

#include <gtest/gtest.h>

namespace {

// Settings in a throwaway folder, so the policy starts empty.
class RenderConfig : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Members are initialised in declaration order, so dir exists before its path is put into
    // BRAMBLET_SETTINGS.
    ScopedEnv settings{"BRAMBLET_SETTINGS", dir.path() + "/bramblet.ini"};
};

// The caller treats an empty result as a missing or unreadable golden file, so the comparison
// never passes against nothing.
QString golden(const char* name) {
    return readFile(QStringLiteral(AUTOSTART_GOLDEN_DIR "/") + name);
}

// One case names a golden file together with the policy and users that must render to exactly its
// bytes.
struct GoldenCase {
    const char* file;
    bool defaultPolicy;
    QMap<QString, user_attrib> users;
};

} // namespace

TEST_F(RenderConfig, MatchesGoldenFilesByteForByte) {
    // An initialiser such as {false} sets only allowed and leaves startup_delay unset. In
    // unreadable_left_out.cfg, the names with a hyphen, blank, non-ASCII letter or '@' must be
    // absent from the output, while alice and bob_2.x are written.
    const GoldenCase cases[] = {
        {"empty_deny.cfg", false, {}},
        {"alice_denied.cfg", true, {{"alice", {false}}}},
        // bob's permission equals the default and still gets its block.
        {"two_users.cfg", false, {{"alice", {true}}, {"bob", {false}}}},
        {"unreadable_left_out.cfg",
         true,
         {{"jean-luc", {true}},
          {"a b", {true}},
          {QString::fromUtf8("zo\xc3\xab"), {true}},
          {"x@y", {false}},
          {"alice", {false}},
          {"bob_2.x", {true}}}},
        // A delay is written only when set, a permission only when set.
        {"startup_delays.cfg",
         true,
         {{"alice", {true, 30}}, {"bob", {std::nullopt, 0}}, {"carol", {false}}}},
    };
    for (const GoldenCase& c : cases) {
        AutostartConfig config;
        config.m_default_policy = c.defaultPolicy;
        config.m_users = c.users;
        const QString expected = golden(c.file);
        ASSERT_FALSE(expected.isEmpty()) << c.file;
        EXPECT_EQ(config.renderConfig().toStdString(), expected.toStdString()) << c.file;
        // Rendering the same config twice must give identical text, so the output depends only on
        // the config.
        EXPECT_EQ(config.renderConfig(), config.renderConfig()) << c.file;
    }
}

// The result is sorted by QString order. The empty name comes first and "a b" precedes "jean-luc"
// because of its first letter. "zo\xc3\xab" comes last because 'z' sorts after every other first
// letter here. Names made of letters, digits, dots and underscores, like Bob.Smith_2, are not
// reported.
TEST_F(RenderConfig, UnreadableUserNamesAreReportedSorted) {
    AutostartConfig config;
    config.m_users = {{"x@y", {false}},
                      {"alice", {true}},
                      {"jean-luc", {true}},
                      {"a b", {true}},
                      {QString::fromUtf8("zo\xc3\xab"), {true}},
                      {"", {true}}};
    EXPECT_EQ(config.unreadableUserNames(),
              (QStringList{"", "a b", "jean-luc", "x@y", QString::fromUtf8("zo\xc3\xab")}));
    config.m_users = {{"alice", {true}}, {"Bob.Smith_2", {false}}};
    EXPECT_TRUE(config.unreadableUserNames().isEmpty());
}

// parseAutostartConfig checks the rendered text against the VirtualBox grammar. The third map
// holds names whose braces, '=', '#', tab or newline would break a block, so these must be left
// out rather than written. The fourth map covers a delay of 0, the maximum delay, and delays
// without a permission.
TEST_F(RenderConfig, EveryRenderedFileIsAcceptedByVirtualBoxGrammar) {
    const QList<QMap<QString, user_attrib>> maps = {
        {},
        {{"alice", {true}}, {"bob", {false}}, {"Carol.2", {true}}, {"_svc", {false}}},
        {{"jean-luc", {true}},
         {"a b", {false}},
         {QString::fromUtf8("zo\xc3\xab"), {true}},
         {"x@y", {false}},
         {"alice", {true}},
         {"tab\tname", {true}},
         {"brace}", {true}},
         {"eq=", {true}},
         {"hash#", {true}},
         {"new\nline", {true}},
         {"", {true}}},
        {{"alice", {true, 0}},
         {"bob", {std::nullopt, AutostartConfig::maxStartupDelay}},
         {"carol", {false, 45}},
         {"jean-luc", {std::nullopt, 10}}},
    };
    for (bool policy : {false, true}) {
        for (const auto& users : maps) {
            AutostartConfig config;
            config.m_default_policy = policy;
            config.m_users = users;
            QString error;
            const auto parsed = parseAutostartConfig(config.renderConfig(), &error);
            ASSERT_TRUE(parsed) << error.toStdString() << "\n"
                                << config.renderConfig().toStdString();
            EXPECT_EQ(parsed->defaultPolicy, policy ? "allow" : "deny");
            // Every readable user is there with what was set; the others are not.
            QMap<QString, UserBlock> expected;
            for (auto it = users.begin(); it != users.end(); ++it)
                if (AutostartConfig::isReadableUserName(it.key())) {
                    // UserBlock keeps the delay as std::optional<quint32>, so a set int delay is
                    // converted and an unset one stays unset.
                    const auto delay = it.value().startup_delay;
                    expected.insert(it.key(),
                                    {it.value().allowed,
                                     delay ? std::optional<quint32>(*delay) : std::nullopt});
                }
            // Only readable names may appear, each with exactly the fields that were set.
            EXPECT_EQ(parsed->users, expected);
        }
    }
}

// The cases are: a hyphenated name, a name with a blank, a bad default, "yes" for a boolean, a
// missing default, an unclosed block, a negative delay, 4294967296 (one past the largest quint32),
// a fraction and an empty block. Each must fail with a non-empty message.
TEST(ConfigGrammarChecker, RejectsWhatVirtualBoxRejects) {
    const QString header = "# comment\n";
    const char* bad[] = {
        "default_policy = allow\njean-luc = {\n\tallow = true\n}\n",
        "default_policy = allow\na b = {\n\tallow = true\n}\n",
        "default_policy = maybe\n",
        "default_policy = allow\nalice = {\n\tallow = yes\n}\n",
        "alice = {\n\tallow = true\n}\n",
        "default_policy = allow\nalice = {\n\tallow = true\n",
        "default_policy = allow\nalice = {\n\tstartup_delay = -5\n}\n",
        "default_policy = allow\nalice = {\n\tstartup_delay = 4294967296\n}\n",
        "default_policy = allow\nalice = {\n\tstartup_delay = 1.5\n}\n",
        "default_policy = allow\nalice = {\n}\n",
    };
    for (const char* text : bad) {
        QString error;
        EXPECT_FALSE(parseAutostartConfig(header + QString::fromUtf8(text), &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
    // The grammar accepts a trailing '#' comment, a one-line block and a comma after the last
    // setting, and a null error pointer is allowed.
    EXPECT_TRUE(
        parseAutostartConfig("default_policy = deny # why\nbob = { allow = true, }\n", nullptr));
    // 4294967295, the largest quint32, is accepted as a delay.
    const auto delayed = parseAutostartConfig(
        "default_policy = deny\nbob = { startup_delay = 4294967295 }\n", nullptr);
    ASSERT_TRUE(delayed);
    EXPECT_EQ(delayed->users.value("bob"), (UserBlock{std::nullopt, 4294967295u}));
}
