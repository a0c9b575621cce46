// The simulated VBoxAutostart: VirtualBox's reading of autostart.cfg, its
// policy decision, and what --start and --stop do to the user's machines.
#include "VBoxTestRoot.h"

#include "autostart/AutostartConfig.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

constexpr double kTimeFactor = 0.05; // one configured second lasts 50 ms

class SimulatedAutostart : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(box.isValid()); }

    ProcessRun autostart(const QString& config, const QStringList& action = {"--start"}) const {
        writeFile(configFile(), config);
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("VBOXSIM_TOOL", "VBoxAutostart");
        env.insert("VBOXSIM_USER", "alice");
        env.insert("VBOXSIM_TIME_FACTOR", QString::number(kTimeFactor));
        return runProcess(
            QStringLiteral(VBOXSIM_PATH),
            QStringList{"--background"} + action + QStringList{"--config", configFile()}, env);
    }

    QString machine(const QString& name, bool autostart, int delay,
                    const QString& state = "poweroff") const {
        const QString uuid = box.createVM(name);
        box.sim({"modifyvm", uuid, "--autostart-enabled", autostart ? "on" : "off",
                 "--autostart-delay", QString::number(delay)});
        if (state != "poweroff")
            box.sim({"simstate", uuid, state});
        return uuid;
    }

    QString info(const QString& uuid, const QString& key) const {
        for (const QString& line :
             box.sim({"showvminfo", uuid, "--machinereadable"}).out.split('\n'))
            if (line.startsWith(key + "="))
                return line.mid(key.size() + 1).remove('"');
        return {};
    }
    QString state(const QString& uuid) const { return info(uuid, "VMState"); }
    QDateTime changed(const QString& uuid) const {
        return QDateTime::fromString(info(uuid, "VMStateChangeTime").left(23), Qt::ISODateWithMs);
    }

    QString configFile() const { return box.root() + "/autostart.cfg"; }

    VBoxTestRoot box;
};

} // namespace

TEST_F(SimulatedAutostart, RefusesTheWholeFileWhenOneCharacterIsOutsideTheGrammar) {
    const QString vm = machine("web", true, 0);
    struct Case {
        const char* config;
        const char* firstError;
    };
    const Case cases[] = {
        // A user name VirtualBox cannot read spoils the file for every user.
        {"default_policy = allow\nalice = {\n allow = true\n}\nmary-ann = {\n allow = true\n}\n",
         "Unexpected token '-' at line 5, column 5"},
        {"default_policy = allow\nj\xc3\xbcrgen = {\n allow = false\n}\n",
         "Unexpected token '\xc3\xbc' at line 2, column 2"},
        {"default_policy = allow\n\"alice\" = {\n allow = true\n}\n",
         "Unexpected token '\"' at line 2, column 1"},
        {"default_policy allow\n", "Unexpected token 'allow' at line 1, column 16, expected '='"},
        {"default_policy = allow\nalice = {\n allow = true\n", "Unexpected token 'end of file' at "
                                                               "line 4, column 1, expected an "
                                                               "identifier"},
    };
    for (const Case& c : cases) {
        const ProcessRun run = autostart(QString::fromUtf8(c.config));
        EXPECT_EQ(run.exitCode, 1) << c.config;
        EXPECT_EQ(run.err, QString::fromUtf8("VBoxAutostart: error: %1\n"
                                             "VBoxAutostart: error: Failed to parse the "
                                             "configuration file '%2'\n")
                               .arg(QString::fromUtf8(c.firstError), configFile()))
            << c.config;
        EXPECT_EQ(state(vm), "poweroff");
    }
}

TEST_F(SimulatedAutostart, TheUsersBlockOverridesTheDefaultPolicy) {
    const QString vm = machine("web", true, 0);
    struct Case {
        const char* config;
        bool allowed;
    };
    const Case cases[] = {
        {"default_policy = allow\n", true},
        {"default_policy = deny\n", false},
        {"# no default: deny\nbob = {\n allow = true\n}\n", false},
        {"default_policy = deny\nalice = {\n\tallow = true\n}\n", true},
        {"default_policy = allow\nalice = { allow = false }\n", false},
        {"default_policy = deny\nalice = { startup_delay = 1 }\n", false},
        // The first of a repeated key counts; unknown keys and commas are fine.
        {"default_policy = deny\ndefault_policy = allow\n", false},
        {"default_policy = deny\nalice = { colour = blue, allow = true, allow = false }\n", true},
        {"\n\n## made by hand \ndefault_policy = allow # comment\nbob.smith = {\n allow = "
         "false\n}\n",
         true},
    };
    for (const Case& c : cases) {
        box.sim({"simstate", vm, "poweroff"});
        const ProcessRun run = autostart(QString::fromUtf8(c.config));
        EXPECT_EQ(run.exitCode, c.allowed ? 0 : 1) << c.config;
        EXPECT_EQ(state(vm), c.allowed ? "running" : "poweroff") << c.config;
        if (!c.allowed) {
            EXPECT_EQ(run.err, "VBoxAutostart: error: User is not allowed to autostart VMs\n")
                << c.config;
        }
    }
}

TEST_F(SimulatedAutostart, RefusesPolicyValuesOutsideTheirWords) {
    const QString vm = machine("web", true, 0);
    const std::pair<const char*, const char*> cases[] = {
        {"default_policy = yes\n", "'default_policy' must be either 'allow' or 'deny'"},
        {"default_policy = deny\nalice = { allow = yes }\n",
         "'allow' must be either 'true' or 'false'"},
        {"default_policy = allow\nalice = { startup_delay = soon }\n",
         "'startup_delay' must be an unsigned number of seconds"},
    };
    for (const auto& [config, message] : cases) {
        const ProcessRun run = autostart(QString::fromUtf8(config));
        EXPECT_EQ(run.exitCode, 1) << config;
        EXPECT_EQ(run.err, QStringLiteral("VBoxAutostart: error: %1\n").arg(message)) << config;
        EXPECT_EQ(state(vm), "poweroff");
    }
}

TEST_F(SimulatedAutostart, StartsAfterTheUsersDelayThenEachMachineAtItsOwnDelay) {
    const QString late = machine("late", true, 8);
    const QString first = machine("first", true, 0, "saved");
    const QString middle = machine("middle", true, 6, "aborted");
    const QString off = machine("off", false, 0);
    const QString gone = machine("gone", true, 0);
    box.sim({"simaccessible", gone, "off"});

    const QDateTime begun = QDateTime::currentDateTimeUtc();
    const ProcessRun run =
        autostart("default_policy = deny\nalice = {\n allow = true\n startup_delay = 4\n}\n");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "VM 'first' has been successfully started.\n"
                       "VM 'middle' has been successfully started.\n"
                       "VM 'late' has been successfully started.\n");
    EXPECT_EQ(state(first), "running");
    EXPECT_EQ(state(middle), "running");
    EXPECT_EQ(state(late), "running");
    EXPECT_EQ(state(off), "poweroff");
    box.sim({"simaccessible", gone, "on"});
    EXPECT_EQ(state(gone), "poweroff");

    const auto unit = [](double seconds) { return qint64(seconds * kTimeFactor * 1000); };
    // The user's delay comes first; then each machine's delay counts from there,
    // not from the machine before it (8 from the start, not 6 + 8).
    EXPECT_GE(begun.msecsTo(changed(first)), unit(4) - 5);
    EXPECT_GE(changed(first).msecsTo(changed(middle)), unit(6) - 5);
    EXPECT_GE(changed(first).msecsTo(changed(late)), unit(8) - 5);
    EXPECT_LT(changed(first).msecsTo(changed(late)), unit(11));
}

TEST_F(SimulatedAutostart, AMachineThatFailsToStartEndsTheUsersRun) {
    const QString busy = machine("busy", true, 1, "running");
    const QString next = machine("next", true, 2);
    const QString earlier = machine("earlier", true, 0);
    const ProcessRun run = autostart("default_policy = allow\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "VM 'earlier' has been successfully started.\n");
    EXPECT_TRUE(run.err.endsWith("VBoxAutostart: error: Failed to start VM 'busy'\n"))
        << run.err.toStdString();
    EXPECT_EQ(state(earlier), "running");
    EXPECT_EQ(state(next), "poweroff");
}

TEST_F(SimulatedAutostart, StopAppliesEachMachinesAutostopType) {
    const std::pair<const char*, const char*> cases[] = {
        {"acpishutdown", "poweroff"},
        {"poweroff", "poweroff"},
        {"savestate", "saved"},
        {"disabled", "running"},
    };
    QStringList uuids;
    for (const auto& [type, expected] : cases) {
        uuids << machine(type, true, 0);
        box.sim({"modifyvm", uuids.last(), "--autostop-type", type});
        box.sim({"simstate", uuids.last(), "running"});
    }
    const QString saved = machine("already saved", true, 0, "saved");
    const ProcessRun run = autostart("default_policy = allow\n", {"--stop"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (qsizetype i = 0; i < uuids.size(); ++i)
        EXPECT_EQ(state(uuids[i]).toStdString(), cases[i].second) << cases[i].first;
    EXPECT_EQ(state(saved), "saved");
}

TEST_F(SimulatedAutostart, NeedsAnActionAndAConfigurationFile) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("VBOXSIM_TOOL", "VBoxAutostart");
    EXPECT_EQ(runProcess(QStringLiteral(VBOXSIM_PATH), {"--config", configFile()}, env).exitCode,
              2);
    EXPECT_EQ(runProcess(QStringLiteral(VBOXSIM_PATH), {"--start"}, env).exitCode, 2);
    const ProcessRun missing = runProcess(QStringLiteral(VBOXSIM_PATH),
                                          {"--start", "--config", box.root() + "/none"}, env);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("Failed to open the configuration file"))
        << missing.err.toStdString();
}

// What Bramblet renders is what VirtualBox's service reads: a user's start delay
// holds back that user's machines, and a block with only a delay leaves the
// permission to the default policy.
TEST_F(SimulatedAutostart, ARenderedStartupDelayHoldsBackTheUsersMachines) {
    const QString vm = machine("web", true, 0);
    AutostartConfig config;
    config.m_default_policy = false;
    config.m_users = {{"alice", {std::nullopt, 5}}};
    ProcessRun run = autostart(config.renderConfig());
    EXPECT_TRUE(run.err.contains("not allowed")) << run.err.toStdString();
    EXPECT_EQ(state(vm), "poweroff") << "denied by default";

    config.m_default_policy = true;
    const QDateTime begun = QDateTime::currentDateTimeUtc();
    run = autostart(config.renderConfig());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(state(vm), "running");
    EXPECT_GE(begun.msecsTo(changed(vm)), qint64(5 * kTimeFactor * 1000) - 5);
}
