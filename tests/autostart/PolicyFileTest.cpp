// SPDX-License-Identifier: GPL-3.0-or-later
// The host's policy file as an administrator reads it: written plainly, read
// strictly, any name a user may have carried through.
#include "autostart/PolicyFile.h"
#include "testing/sandbox/HostileNames.h"

#include <gtest/gtest.h>

namespace {

// Serializes and then parses the policy, putting either step's error message into the failure
// output. If a step fails, it returns an empty Policy so the caller's comparisons fail rather than
// the test stopping.
PolicyFile::Policy roundTrip(const PolicyFile::Policy& policy) {
    QString error;
    const auto text = PolicyFile::serialize(policy, &error);
    EXPECT_TRUE(text) << error.toStdString();
    const auto back = PolicyFile::parse(text.value_or(QByteArray()), &error);
    EXPECT_TRUE(back) << error.toStdString() << "\n" << text->constData();
    return back.value_or(PolicyFile::Policy{});
}

// Two entries match when both optional fields are equal, and a field left unset on both sides also
// counts as equal.
bool same(const user_attrib& a, const user_attrib& b) {
    return a.allowed == b.allowed && a.startup_delay == b.startup_delay;
}

} // namespace

// The expected text fixes the format: the header comments, then the default_policy line, then one
// section per user in key order. A section holds only the settings that are set, and an entry with
// neither setting is left out.
TEST(PolicyFile, WritesOneSettingALineAndASectionPerUser) {
    PolicyFile::Policy policy;
    policy.users["alice"] = {true, 10};
    policy.users["bob"] = {false, std::nullopt};
    policy.users["carol"] = {std::nullopt, 0};
    policy.users["nobody"] = {}; // says nothing: not written
    QString error;
    EXPECT_EQ(
        PolicyFile::serialize(policy, &error).value_or("?"),
        "# Bramblet's autostart policy for every account of this host; see bramblet-policy(5).\n"
        "# Change it with 'bramblet-cli policy' or edit it as root.\n"
        "default_policy = deny\n"
        "\n[user alice]\nallow = true\nstartup_delay = 10\n"
        "\n[user bob]\nallow = false\n"
        "\n[user carol]\nstartup_delay = 0\n");
    // The text above was checked with deny, so switching to allow here shows that the round trip
    // carries default_policy in both directions.
    policy.defaultPolicy = true;
    const PolicyFile::Policy back = roundTrip(policy);
    EXPECT_TRUE(back.defaultPolicy);
    // QMap keys come out sorted, and "nobody" is missing because serialize skipped its empty
    // entry, so parse never saw it.
    EXPECT_EQ(back.users.keys(), (QStringList{"alice", "bob", "carol"}));
    for (const QString& user : back.users.keys())
        EXPECT_TRUE(same(back.users[user], policy.users[user])) << user.toStdString();
}

TEST(PolicyFile, CarriesAnyNameAUserMayHaveAndShowsNoRawControlInTheFile) {
    QStringList names{"",
                      " leading and trailing ",
                      "a]b",
                      "[user x]",
                      "#comment",
                      "x = y",
                      "back\\slash",
                      "J\u00f6rg",
                      "\"quoted\"",
                      "\\u{41}",
                      QString(QChar(0)),
                      "tab\there",
                      "-rf"};
    for (const HostileName& hostile : hostileNames())
        names << hostile.name;
    PolicyFile::Policy policy;
    // The values alternate per name: the first name gets allowed true and delay 0, the second
    // false and 1, and so on. Every entry therefore differs, and a name read back into the wrong
    // section shows up as a mismatch.
    int delay = 0;
    for (const QString& name : names)
        policy.users[name] = {delay % 2 == 0, delay++};
    QString error;
    const QByteArray text = PolicyFile::serialize(policy, &error).value_or("?");
    // Any character in these names, including NUL and tab, must appear in the file only in an
    // escaped form.
    EXPECT_FALSE(hasRawControl(QString::fromUtf8(text))) << text.constData();
    const PolicyFile::Policy back = roundTrip(policy);
    // Equal key lists show that no two names were merged into one section and none was lost.
    EXPECT_EQ(back.users.keys(), policy.users.keys());
    for (const QString& name : names)
        EXPECT_TRUE(same(back.users.value(name), policy.users[name])) << name.toStdString();

    // A name that is no Unicode text is refused, never written in part.
    PolicyFile::Policy broken;
    // U+D800 is a lone surrogate, which has no UTF-8 encoding, so serialize must fail as a whole
    // and explain why.
    broken.users[QString(QChar(0xd800))] = {true, std::nullopt};
    EXPECT_FALSE(PolicyFile::serialize(broken, &error));
    EXPECT_TRUE(error.contains("cannot be written")) << error.toStdString();
}

// The input mixes ';' and '#' comments, CRLF endings, blanks around '=' and around a section
// header, and a quoted name with a blank. It also has an empty section and a last line with no
// newline.
TEST(PolicyFile, ReadsWhatAnAdministratorWritesByHand) {
    QString error;
    const auto policy = PolicyFile::parse("; comment\r\n  default_policy=allow  \r\n\n"
                                          "  [user \"a b\"]  \n# note\n  allow =false\n"
                                          "[user c]\n[user d]\nstartup_delay= 3600",
                                          &error);
    ASSERT_TRUE(policy) << error.toStdString();
    EXPECT_TRUE(policy->defaultPolicy);
    // Section c has no settings, so parsing drops it just as serializing would.
    EXPECT_EQ(policy->users.keys(), (QStringList{"a b", "d"})) << "c names nothing";
    EXPECT_EQ(policy->users["a b"].allowed, false);
    EXPECT_EQ(policy->users["d"].startup_delay, 3600);
}

TEST(PolicyFile, RefusesADamagedFileWithTheLineItIsOn) {
    const QByteArray head = "default_policy = deny\n";
    const struct {
        QByteArray text;
        QString error;
    } cases[] = {
        {"", "no 'default_policy = allow' or 'deny' line"},
        {"# only a comment\n[user a]\nallow = true\n", "no 'default_policy = allow'"},
        {"[user a]\ndefault_policy = deny\n", "line 2: unknown setting 'default_policy'"},
        {"default_policy = maybe\n", "line 1: default_policy is allow or deny, not 'maybe'"},
        {head + "default_policy = allow\n", "line 2: default_policy is set twice"},
        {head + "allow = true\n", "line 2: unknown setting 'allow'"},
        {head + "[user a]\nallow = yes\n", "line 3: allow is true or false, not 'yes'"},
        {head + "[user a]\nallow = true\nallow = false\n", "line 4: allow is set twice"},
        {head + "[user a]\nstartup_delay = 3601\n", "line 3: startup_delay is a whole number"},
        {head + "[user a]\nstartup_delay = -1\n", "line 3: startup_delay is a whole number"},
        {head + "[user a]\nstartup_delay = 1.5\n", "line 3: startup_delay is a whole number"},
        {head + "[user a]\nstartup_delay = 00000010\n", "line 3: startup_delay is a whole"},
        {head + "[user a]\ncolour = red\n", "line 3: unknown setting 'colour'"},
        {head + "[user a]\n[user a]\n", "line 3: user a has a section already"},
        {head + "[user a]\n[user \"a\"]\n", "line 3: user \"a\" has a section already"},
        {head + "[General]\n", "line 2: a section is '[user NAME]'"},
        {head + "[user a b]\n", "line 2: the user name 'a b' must be written in double quotes"},
        {head + "[user \"a]\n", "line 2: a quoted user name must end"},
        {head + "[user \"a\" b]\n", "line 2: a quoted user name must end"},
        {head + "[user \"a\\qb\"]\n", "line 2: unknown escape \\q"},
        {head + "[user \"\\u{d800}\"]\n", "line 2: \\u{...} needs the hex code"},
        {head + "[user \"\\u{110000}\"]\n", "line 2: \\u{...} needs the hex code"},
        {head + "\n\nallow\n", "line 4: expected 'key = value'"},
        {head + "# bad \xff byte\n", "line 2: not UTF-8 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.constData());
        QString error;
        EXPECT_FALSE(PolicyFile::parse(c.text, &error));
        // Only the start of the message is fixed, so the parser may add detail after it.
        EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
    }
}

// A file with a [General] group or a user_settings key counts as the earlier QSettings form. A
// plain file whose user is merely named General does not.
TEST(PolicyFile, TellsTheEarlierFormApart) {
    EXPECT_TRUE(PolicyFile::isEarlierForm("[General]\ndefault_policy=true\n"));
    EXPECT_TRUE(PolicyFile::isEarlierForm("user_settings=@ByteArray({})\n"));
    EXPECT_FALSE(PolicyFile::isEarlierForm("default_policy = deny\n[user General]\n"));
}
