// SPDX-License-Identifier: GPL-3.0-or-later

// The one rule for whether a machine set to start at boot will start, and the
// policy as VirtualBox reads it from the stored settings or an installed file.
#include "AutostartTestSupport.h"

#include "autostart/BootPolicy.h"
#include "autostart/InstallOutlook.h"
#include "autostart/StartVerdict.h"
#include "host/HostProfile.h"
#include "installers/SystemdUnit.h"

#include <gtest/gtest.h>

namespace {

// One row of the parameterised table below. name becomes the suffix of the generated test's name,
// entries map a user to the allow flag of their stored entry, and expected is the block the stored
// setup must yield.
struct VerdictCase {
    const char* name;
    bool defaultAllow;
    QMap<QString, bool> entries; // stored entries, names VirtualBox may not read
    MachineBootFacts facts;
    StartBlock expected;
};

// Only user, machine and volume are set. The other facts keep their defaults, which the
// allowed_by_default case shows let a machine start.
MachineBootFacts onVolume(const QString& user, const QString& volume) {
    MachineBootFacts facts;
    facts.user = user;
    facts.machine = QStringLiteral("vm");
    facts.volume = volume;
    return facts;
}

class WillStart : public ::testing::TestWithParam<VerdictCase> {};

} // namespace

// Only /Volumes/Data is listed as a volume, yet the cases on / expect no volume block, while
// /media/usb gets VolumeNotListed.
TEST_P(WillStart, DecidesAsTheBootServiceWill) {
    const VerdictCase& c = GetParam();
    AutostartSandbox sandbox;
    AutostartConfig config;
    config.m_default_policy = c.defaultAllow;
    for (auto it = c.entries.cbegin(); it != c.entries.cend(); ++it)
        config.m_users.insert(it.key(), user_attrib{it.value()});
    const BootSetup setup = BootSetup::fromStored(config, {QStringLiteral("/Volumes/Data")});
    EXPECT_EQ(willStart(setup, c.facts).block, c.expected);

    // The installed file, read back as VirtualBox reads it, decides the same.
    QString error;
    // The stored config is rendered to file text and parsed back as VirtualBox would read it. This
    // second check compares only whether the machine starts; the exact block is checked against
    // the stored setup above.
    const auto installed = BootPolicy::fromFile(config.renderConfig().toUtf8(), error);
    ASSERT_TRUE(installed) << error.toStdString();
    // The same volumes are reused, so only the source of the policy differs between the two
    // verdicts.
    EXPECT_EQ(willStart(BootSetup{true, installed, setup.volumes}, c.facts).block ==
                  StartBlock::None,
              c.expected == StartBlock::None);
}

// mary-ann's dash is a name VirtualBox's parser rejects, as the first BootPolicyFile case shows.
// Her entry therefore cannot take effect, and the default decides: under deny she is blocked as
// UserNameUnwritable, under allow her deny entry is moot and she starts. Names the start script
// cannot pass as one word are blocked even under allow. The not_utf8 case converts an invalid
// UTF-8 byte, which QString::fromUtf8 turns into a replacement character.
INSTANTIATE_TEST_SUITE_P(
    Cases, WillStart,
    ::testing::Values(
        VerdictCase{"allowed_by_default", true, {}, onVolume("alice", "/"), StartBlock::None},
        VerdictCase{"denied_by_default",
                    false,
                    {},
                    onVolume("alice", "/"),
                    StartBlock::UserDeniedByDefault},
        VerdictCase{"entry_allows",
                    false,
                    {{"alice", true}},
                    onVolume("alice", "/Volumes/Data"),
                    StartBlock::None},
        VerdictCase{"entry_denies",
                    true,
                    {{"alice", false}},
                    onVolume("alice", "/"),
                    StartBlock::UserDenied},
        VerdictCase{"unwritable_name_falls_under_deny",
                    false,
                    {{"mary-ann", true}},
                    onVolume("mary-ann", "/"),
                    StartBlock::UserNameUnwritable},
        VerdictCase{"unwritable_deny_falls_under_allow",
                    true,
                    {{"mary-ann", false}},
                    onVolume("mary-ann", "/"),
                    StartBlock::None},
        VerdictCase{"volume_not_listed",
                    true,
                    {},
                    onVolume("alice", "/media/usb"),
                    StartBlock::VolumeNotListed},
        VerdictCase{"inaccessible",
                    true,
                    {},
                    [] {
                        // The default facts with only accessible cleared, so MachineInaccessible
                        // is the only block that can apply.
                        auto f = onVolume("alice", "/");
                        f.accessible = false;
                        return f;
                    }(),
                    StartBlock::MachineInaccessible},
        // Names the start script cannot pass on as one word, whatever the policy says.
        VerdictCase{
            "blank_in_name", true, {}, onVolume("h2 root", "/"), StartBlock::UserNameUnsafe},
        VerdictCase{"leading_dash", true, {}, onVolume("-rf", "/"), StartBlock::UserNameUnsafe},
        VerdictCase{
            "control_character", true, {}, onVolume("a\x1b]0;b", "/"), StartBlock::UserNameUnsafe},
        VerdictCase{"not_utf8",
                    true,
                    {},
                    onVolume(QString::fromUtf8("caf\xe9"), "/"),
                    StartBlock::UserNameUnsafe},
        VerdictCase{"virtualbox_unreadable",
                    true,
                    {},
                    [] {
                        // Any non-empty readError blocks the machine even under an allow policy.
                        auto f = onVolume("alice", "/");
                        f.readError = "no answer";
                        return f;
                    }(),
                    StartBlock::VirtualBoxUnreadable}),
    [](const auto& info) { return std::string(info.param.name); });

// Each text must be refused as a whole, with exactly the error text expected for VirtualBox's
// reader. The cases are a dash or non-ASCII bytes in a name, a comma separator, an unclosed or a
// stray brace, an unknown policy word, and an empty file.
TEST(BootPolicyFile, RefusesTheWholeFileWhereVirtualBoxDoes) {
    struct Case {
        QByteArray text;
        const char* error;
    };
    const Case cases[] = {
        {"default_policy = allow\nmary-ann = {\n allow = true\n}\n",
         "Unexpected token '' at 2:5.4, expected '='"},
        {"default_policy = allow, bob = { allow = true }\n",
         "Unexpected token ',' at 1:23.23, expected 'non reserved token'"},
        {"default_policy = deny\nalice = {\n allow = true\n",
         "Unexpected token '<EOF>' at 4:1.0, expected '}'"},
        {"default_policy = deny\n}\n", "Unexpected token '}' at 2:1.1, expected '<EOF>'"},
        {"default_policy = deny\nj\xc3\xbcrgen = { allow = true }\n",
         "Unexpected token '' at 2:2.1, expected '='"},
        {"default_policy = maybe\n", "'default_policy' must be either 'allow' or 'deny'"},
        {"", "the file is empty, and VirtualBox reads no first line"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(BootPolicy::fromFile(c.text, error)) << c.text.toStdString();
        EXPECT_EQ(error, c.error) << c.text.toStdString();
    }
}

// VBoxAutostart reads only the entry of the user running it: another user's
// entry, however wrong, costs no one else their machines; what it does not
// know it reads past.
TEST(BootPolicyFile, RefusesAnEntryOnlyForItsUserAndNamesWhatVirtualBoxIgnores) {
    QString error;
    // The CRLF line end and the comment line are read past. Of the two default_policy settings and
    // the two bob entries, the first counts. carol has only a delay, so she is absent from users.
    // dave, erin and frank are refused. gina's allow = false is kept but her unreadable delay is
    // never reached. hank's block delay is ignored. ivan's 4294967301 reads as 5, that is
    // 4294967301 − 2^32.
    const auto read = BootPolicy::fromFile(
        "# hand-made\r\ndefault_policy = allow default_policy = deny\n"
        "bob = { allow = false colour = red }\nbob = { allow = true }\n"
        "carol = { startup_delay = 5 }\ndave = { allow = yes }\nerin = yes\n"
        "frank = { startup_delay = soon }\ngina = { allow = false startup_delay = soon }\n"
        "hank = { startup_delay = { seconds = 5 } }\nivan = { startup_delay = 4294967301 }\n",
        error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_TRUE(read->defaultAllow);
    EXPECT_EQ(read->users, (QMap<QString, bool>{{"bob", false}, {"gina", false}}));
    EXPECT_EQ(read->startupDelays, (QMap<QString, quint32>{{"carol", 5}, {"ivan", 5}}));
    EXPECT_EQ(read->refusedEntries, (QMap<QString, QString>{
                                        {"dave", "'allow' must be either 'true' or 'false'"},
                                        {"erin", "Invalid config, user is not a compound node"},
                                        {"frank", "'startup_delay' must be an unsigned number"},
                                    }))
        << "gina is refused as not allowed before her delay is read";
    EXPECT_EQ(read->ignored,
              (QStringList{"the repeated 'default_policy' on line 2 (the first counts)",
                           "the repeated 'bob' on line 4 (the first counts)",
                           "the unknown key 'colour' on line 3 in the entry of bob",
                           "the block 'startup_delay' on line 10 in the entry of hank (only a "
                           "number is read)"}));

    // dave's refused entry blocks him even though the default allows, and the reason quotes the
    // refusal text.
    const MachineBootFacts dave{"dave", "Web", {}, true, QStringLiteral("/")};
    // No volumes are listed, and a machine on / is still not held back by its volume.
    const StartVerdict verdict = willStart(BootSetup{true, read, {}}, dave);
    EXPECT_EQ(verdict.block, StartBlock::UserEntryRefused);
    EXPECT_EQ(verdict.reason(dave).toStdString(),
              "VirtualBox refuses the entry of user dave in the installed configuration file: "
              "'allow' must be either 'true' or 'false'");
    const MachineBootFacts carol{"carol", "Web", {}, true, QStringLiteral("/")};
    // carol's entry sets only a delay, so the default allow applies and her machine starts.
    EXPECT_TRUE(willStart(BootSetup{true, read, {}}, carol).willStart());
}

// A start delay changed since the install is a change the next boot would miss.
TEST(BootPolicyFile, StartupDelaysAreAPartOfWhatWasInstalled) {
    AutostartSandbox sandbox;
    AutostartConfig config;
    config.m_default_policy = true;
    // mary-ann's name cannot be written to the file, so her delay of 9 is absent from what is read
    // back. bob has no allow flag, yet his delay of 0 is still written.
    config.m_users = {{"alice", {true, 30}}, {"bob", {std::nullopt, 0}}, {"mary-ann", {true, 9}}};
    QString error;
    const auto installed = BootPolicy::fromFile(config.renderConfig().toUtf8(), error);
    ASSERT_TRUE(installed) << error.toStdString();
    EXPECT_EQ(installed->startupDelays, (QMap<QString, quint32>{{"alice", 30}, {"bob", 0}}));
    // The decisions match even though the file lacks mary-ann's delay.
    EXPECT_TRUE(installed->sameDecisions(BootPolicy::fromStored(config)));

    // Changing only bob's delay must make the installed file and the stored config differ.
    config.setStartupDelay("bob", 60);
    EXPECT_FALSE(installed->sameDecisions(BootPolicy::fromStored(config)));
}

// VBoxAutostart reads each machine's name before anything else: an inaccessible
// machine ends its loop, so none of that user's machines start.
TEST(WillStartBesideAnInaccessibleMachine, NoneOfTheUsersMachinesStart) {
    AutostartSandbox sandbox;
    AutostartConfig config;
    config.m_default_policy = true;
    // With no volumes listed, the machines on / stay unaffected.
    const BootSetup setup = BootSetup::fromStored(config, {});
    const MachineBootFacts fine = onVolume("alice", "/");
    // The third argument, set to true, turns a machine that would start into OtherInaccessible. An
    // inaccessible machine keeps its own block, MachineInaccessible.
    EXPECT_TRUE(willStart(setup, fine, false).willStart());
    EXPECT_EQ(willStart(setup, fine, true).block, StartBlock::OtherInaccessible);
    MachineBootFacts inaccessible = fine;
    inaccessible.accessible = false;
    EXPECT_EQ(willStart(setup, inaccessible, true).block, StartBlock::MachineInaccessible);
    // A reason that applies anyway stays the one given.
    config.m_default_policy = false;
    // Under deny, the policy block is reported even with the third argument set.
    EXPECT_EQ(willStart(BootSetup::fromStored(config, {}), fine, true).block,
              StartBlock::UserDeniedByDefault);
}

// held() pairs a machine on / with a verdict of the given block. Policy blocks, UserEntryRefused
// included, are summed up by user name, each name once. Other blocks are only pointed to. An empty
// list says nothing is set to start.
TEST(InstallOutlook, SaysWhenNothingWillStartNamingTheUsersThePolicyRefuses) {
    const auto held = [](const QString& user, StartBlock block) {
        return HeldBack{onVolume(user, "/"), StartVerdict(block)};
    };
    struct Case {
        QList<HeldBack> heldBack;
        QString text;
    } cases[] = {
        {{held("alice", StartBlock::UserDenied), held("alice", StartBlock::UserDenied),
          held("bob", StartBlock::UserDeniedByDefault)},
         "No machine will start at boot: the policy refuses every user with machines set to start "
         "(alice, bob)"},
        {{held("alice", StartBlock::UserEntryRefused), held("carol", StartBlock::VolumeNotListed)},
         "No machine will start at boot: the policy refuses users with machines set to start "
         "(alice), and the other machines set to start cannot be started (see why for each)"},
        {{held("carol", StartBlock::MachineInaccessible)},
         "No machine will start at boot: none of the machines set to start can be started (see "
         "why for each)"},
        {{}, "No machine will start at boot: none is set to start"},
        // Hundreds of refused users would bury the sentence: a few are named.
        {{held("u1", StartBlock::UserDenied), held("u2", StartBlock::UserDenied),
          held("u3", StartBlock::UserDenied), held("u4", StartBlock::UserDenied),
          held("u5", StartBlock::UserDenied), held("u6", StartBlock::UserDenied),
          held("u7", StartBlock::UserDeniedByDefault), held("u1", StartBlock::UserDenied)},
         "No machine will start at boot: the policy refuses every user with machines set to start "
         "(u1, u2, u3, u4, u5 and 2 more)"},
    };
    for (const Case& c : cases) {
        InstallOutlook outlook;
        outlook.heldBack = c.heldBack;
        EXPECT_EQ(outlook.nothingToStart(), c.text);
        // Once any machine starts, nothingToStart() returns an empty string, whatever is held
        // back.
        outlook.starting << onVolume("dave", "/");
        EXPECT_EQ(outlook.nothingToStart(), QString()) << "a machine starts";
    }
}

// On Linux a machine on a volume the unit cannot name is told so, at install
// and by doctor alike, with why: installing again would not help. One whose
// mount point holds control characters is named in the unit and starts.
TEST(WillStart, AVolumeTheUnitCannotNameIsToldAtInstallAndByDoctorAlike) {
    // The test runs as a Linux host. The closing Host::select with an empty name undoes that so
    // later tests see the default host. A mount point that is not UTF-8 or is too long is blocked
    // as unwaitable, while one holding a line break starts.
    AutostartSandbox sandbox;
    ASSERT_TRUE(Host::select("linux"));
    AutostartConfig config;
    config.m_default_policy = true;
    struct Case {
        QString volume;
        StartBlock expected;
        const char* why;
    };
    const Case cases[] = {
        {"/mnt/" + QString(QChar::ReplacementCharacter), StartBlock::VolumeUnwaitable, "not UTF-8"},
        {"/mnt/" + QString(300, 'v'), StartBlock::VolumeUnwaitable, "longer than"},
        {"/mnt/line\nbreak", StartBlock::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume.toStdString());
        const MachineBootFacts facts = onVolume("alice", c.volume);
        // At install: the gathered volumes, less those the unit cannot name.
        const BootSetup install = BootSetup::fromStored(config, {c.volume});
        const StartVerdict atInstall = willStart(install, facts);
        EXPECT_EQ(atInstall.block, c.expected);
        // By doctor: the volumes the unit written from them waits for.
        SystemdUnitInput unit;
        unit.startScript = "/s";
        unit.vboxAutostart = "/a";
        unit.configFile = "/c";
        unit.volumes = {c.volume};
        const QStringList waited = SystemdUnit::waitedMounts(SystemdUnit::render(unit));
        const StartVerdict byDoctor = willStart(
            BootSetup{true, install.policy, QSet<QString>(waited.begin(), waited.end())}, facts);
        EXPECT_EQ(byDoctor.block, c.expected);
        EXPECT_EQ(byDoctor.reason(facts), atInstall.reason(facts));
        // The line-break case has an empty why, so only the blocks and reasons are compared for
        // it.
        if (*c.why) {
            EXPECT_TRUE(atInstall.reason(facts).contains(c.why))
                << atInstall.reason(facts).toStdString();
            // The hint must not suggest installing again, because a new install would write the
            // same unit.
            EXPECT_FALSE(atInstall.hint(facts).contains("install again"));
        }
    }
    Host::select(QString());
}
