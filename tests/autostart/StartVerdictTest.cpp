// The one rule for whether a machine set to start at boot will start, and the
// policy as VirtualBox reads it from the stored settings or an installed file.
#include "AutostartTestSupport.h"

#include "autostart/BootPolicy.h"
#include "autostart/StartVerdict.h"
#include "host/HostProfile.h"
#include "installers/SystemdUnit.h"

#include <gtest/gtest.h>

namespace {

struct VerdictCase {
    const char* name;
    bool defaultAllow;
    QMap<QString, bool> entries; // stored entries, names VirtualBox may not read
    MachineBootFacts facts;
    StartBlock expected;
};

MachineBootFacts onVolume(const QString& user, const QString& volume) {
    MachineBootFacts facts;
    facts.user = user;
    facts.machine = QStringLiteral("vm");
    facts.volume = volume;
    return facts;
}

class WillStart : public ::testing::TestWithParam<VerdictCase> {};

} // namespace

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
    const auto installed = BootPolicy::fromFile(config.renderConfig().toUtf8(), error);
    ASSERT_TRUE(installed) << error.toStdString();
    EXPECT_EQ(willStart(BootSetup{true, installed, setup.volumes}, c.facts).block ==
                  StartBlock::None,
              c.expected == StartBlock::None);
}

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
                        auto f = onVolume("alice", "/");
                        f.accessible = false;
                        return f;
                    }(),
                    StartBlock::MachineInaccessible},
        VerdictCase{"virtualbox_unreadable",
                    true,
                    {},
                    [] {
                        auto f = onVolume("alice", "/");
                        f.readError = "no answer";
                        return f;
                    }(),
                    StartBlock::VirtualBoxUnreadable}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BootPolicyFile, RefusesWhatVirtualBoxRefusesAndReadsTheRestAsItDoes) {
    QString error;
    const char* refused[] = {
        "default_policy = allow\nmary-ann = {\n allow = true\n}\n",
        "default_policy = maybe\n",
        "default_policy = deny\nalice = { allow = yes }\n",
        "default_policy = deny\nalice = {\n allow = true\n",
        "default_policy = deny\nj\xc3\xbcrgen = { allow = true }\n",
        "default_policy = deny\nalice = { startup_delay = soon }\n",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(BootPolicy::fromFile(text, error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
    const auto read =
        BootPolicy::fromFile("# hand-made\ndefault_policy = allow, default_policy = "
                             "deny\nbob = { allow = false, colour = red }\n"
                             "bob = { allow = true }\ncarol = { startup_delay = 5 }\n",
                             error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_TRUE(read->defaultAllow);
    EXPECT_EQ(read->users, (QMap<QString, bool>{{"bob", false}}));
    EXPECT_EQ(read->startupDelays, (QMap<QString, quint32>{{"carol", 5}}));
    const auto empty = BootPolicy::fromFile("", error);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->defaultAllow);
}

// A start delay changed since the install is a change the next boot would miss.
TEST(BootPolicyFile, StartupDelaysAreAPartOfWhatWasInstalled) {
    AutostartSandbox sandbox;
    AutostartConfig config;
    config.m_default_policy = true;
    config.m_users = {{"alice", {true, 30}}, {"bob", {std::nullopt, 0}}, {"mary-ann", {true, 9}}};
    QString error;
    const auto installed = BootPolicy::fromFile(config.renderConfig().toUtf8(), error);
    ASSERT_TRUE(installed) << error.toStdString();
    EXPECT_EQ(installed->startupDelays, (QMap<QString, quint32>{{"alice", 30}, {"bob", 0}}));
    EXPECT_TRUE(installed->sameDecisions(BootPolicy::fromStored(config)));

    config.setStartupDelay("bob", 60);
    EXPECT_FALSE(installed->sameDecisions(BootPolicy::fromStored(config)));
}

// On Linux a machine on a volume the unit cannot name is told so, at install
// and by doctor alike, with why: installing again would not help. One whose
// mount point holds control characters is named in the unit and starts.
TEST(WillStart, AVolumeTheUnitCannotNameIsToldAtInstallAndByDoctorAlike) {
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
        if (*c.why) {
            EXPECT_TRUE(atInstall.reason(facts).contains(c.why))
                << atInstall.reason(facts).toStdString();
            EXPECT_FALSE(atInstall.hint(facts).contains("install again"));
        }
    }
    Host::select(QString());
}
