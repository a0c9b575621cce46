// SPDX-License-Identifier: GPL-3.0-or-later

// The simulated VBoxAutostart against VirtualBox's own (VBoxAutostart-posix.cpp,
// VBoxAutostartCfg.cpp, VBoxAutostartStart.cpp, VBoxAutostartStop.cpp): its
// reading of autostart.cfg, its policy decision, its exit status and wording,
// and what --start and --stop do to the user's machines.
#include "VBoxTestRoot.h"

#include "autostart/AutostartConfig.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Passed as VBOXSIM_TIME_FACTOR, so every configured delay is scaled: a delay of 4 s waits 200 ms.
constexpr double kTimeFactor = 0.05; // one configured second lasts 50 ms

// The banner printed on standard output by each run that is not quiet; a refused config file
// yields this banner and nothing else.
const QString kHeader = "Oracle VM VirtualBox Autostart Service Version 7.0.14_vboxsim - "
                        "r161095\nCopyright (C) 2005-2024 Oracle and/or its affiliates\n\n";

class SimulatedAutostart : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(box.isValid()); }

    // Overwrites the shared autostart.cfg on each call, then runs in the background with the given
    // options and --config pointing at that file.
    ProcessRun autostart(const QByteArray& config, const QStringList& options = {"--start"},
                         double timeFactor = kTimeFactor) const {
        writeBytes(configFile(), config);
        return run(QStringList{"--background"} + options + QStringList{"--config", configFile()},
                   timeFactor);
    }
    // Makes the simulator act as VBoxAutostart for user "alice", with the given time factor, on
    // top of the test's own environment.
    ProcessRun run(const QStringList& arguments, double timeFactor = kTimeFactor) const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("VBOXSIM_TOOL", "VBoxAutostart");
        env.insert("VBOXSIM_USER", "alice");
        env.insert("VBOXSIM_TIME_FACTOR", QString::number(timeFactor));
        return runProcess(QStringLiteral(VBOXSIM_PATH), arguments, env);
    }

    // Creates a machine, sets its autostart flag and delay, and applies a state only when one
    // other than poweroff is asked for; returns the machine's UUID.
    QString machine(const QString& name, bool autostart, int delay,
                    const QString& state = "poweroff") const {
        const QString uuid = box.createVM(name);
        box.sim({"modifyvm", uuid, "--autostart-enabled", autostart ? "on" : "off",
                 "--autostart-delay", QString::number(delay)});
        if (state != "poweroff")
            box.sim({"simstate", uuid, state});
        return uuid;
    }

    // Scans the machine-readable listing for "key=" and strips the quotes; a missing key gives an
    // empty string.
    QString info(const QString& uuid, const QString& key) const {
        for (const QString& line :
             box.sim({"showvminfo", uuid, "--machinereadable"}).out.split('\n'))
            if (line.startsWith(key + "="))
                return line.mid(key.size() + 1).remove('"');
        return {};
    }
    QString state(const QString& uuid) const { return info(uuid, "VMState"); }
    QDateTime changed(const QString& uuid) const {
        // Only the first 23 characters, date through milliseconds, are parsed, so timing checks
        // work at millisecond precision.
        return QDateTime::fromString(info(uuid, "VMStateChangeTime").left(23), Qt::ISODateWithMs);
    }

    QString configFile() const { return box.root() + "/autostart.cfg"; }
    static void writeBytes(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // The release log's lines without their "00:00:00.123456 main     " prefix;
    // a line without the prefix fails the test.
    static QStringList logLines(const QString& out) {
        // A timestamp with six fractional digits, then "main" padded by five spaces.
        static const QRegularExpression prefix("^\\d\\d:\\d\\d:\\d\\d\\.\\d{6} main     ");
        QStringList lines;
        // The banner is stripped only from the start; a quiet run has none, and its log is read as
        // is.
        const QString log = out.startsWith(kHeader) ? out.mid(kHeader.size()) : out;
        for (const QString& line : log.split('\n', Qt::SkipEmptyParts)) {
            const auto match = prefix.match(line);
            EXPECT_TRUE(match.hasMatch()) << line.toStdString();
            lines << line.mid(match.capturedLength());
        }
        return lines;
    }
    // The names from "successfully started" log lines, in log order, which the ordering tests
    // compare.
    static QStringList started(const QString& out) {
        QStringList names;
        static const QRegularExpression line("^Machine '(.*)' has been successfully started\\.$");
        for (const QString& text : logLines(out))
            if (const auto m = line.match(text); m.hasMatch())
                names << m.captured(1);
        return names;
    }

    VBoxTestRoot box;
};

} // namespace

// VirtualBox reads the file before anything else and logs why it refuses it to
// a release log it has not opened yet: the run fails with nothing said.
TEST_F(SimulatedAutostart, RefusesTheWholeFileSilentlyOnAnythingOutsideTheGrammar) {
    // Autostart on with no delay, so any run that accepts the file starts it at once.
    const QString vm = machine("web", true, 0);
    // Each breaks the grammar once: a comma, a hyphen or a non-ASCII letter or quotes in a user
    // name, a missing '=', an unclosed block, a stray '}', lone carriage returns, and an empty
    // file.
    const char* const refused[] = {
        "default_policy = allow, alice = { allow = true }\n", // a comma
        "default_policy = allow\nalice = { allow = true, startup_delay = 1 }\n",
        "default_policy = allow\nalice = {\n allow = true\n}\nmary-ann = {\n allow = true\n}\n",
        "default_policy = allow\nj\xc3\xbcrgen = {\n allow = false\n}\n",
        "default_policy = allow\n\"alice\" = {\n allow = true\n}\n",
        "default_policy allow\n",
        "default_policy = allow\nalice = {\n allow = true\n",
        "default_policy = allow\n}\n",
        "default_policy = allow\ralice = { allow = true }\r", // a lone carriage return
        "",                                                   // no line at all
    };
    // A refused file gives exit 1, the banner only, nothing on standard error, and an untouched
    // machine.
    for (const char* config : refused) {
        const ProcessRun run = autostart(QByteArray(config));
        EXPECT_EQ(run.exitCode, 1) << config;
        EXPECT_EQ(run.out, kHeader) << config;
        EXPECT_EQ(run.err, "") << config;
        EXPECT_EQ(state(vm), "poweroff") << config;
    }
    // Line ends VirtualBox's reader takes: "\r\n", a NUL byte, a last line
    // without one; and a file of one empty line.
    const QByteArray accepted[] = {
        "default_policy = allow\r\nalice = {\r\n allow = true\r\n}\r\n",
        QByteArray("default_policy = allow\0alice = { allow = true }", 47),
        "\n# only a comment\n\ndefault_policy = allow",
    };
    for (const QByteArray& config : accepted) {
        // Reset before each run, so "running" can only come from this run.
        box.sim({"simstate", vm, "poweroff"});
        const ProcessRun run = autostart(config);
        EXPECT_EQ(run.exitCode, 0) << config.toStdString() << run.err.toStdString();
        EXPECT_EQ(state(vm), "running") << config.toStdString();
    }
    const QString none = box.root() + "/none.cfg";
    // A config file that does not exist fails the same silent way.
    const ProcessRun missing = run({"--start", "--config", none});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "");
}

TEST_F(SimulatedAutostart, TheUsersBlockOverridesTheDefaultPolicyAndOtherEntriesAreIgnored) {
    const QString vm = machine("web", true, 0);
    struct Case {
        const char* config;
        const char* refusal; // VirtualBox's message on standard error; null: allowed
    };
    const Case cases[] = {
        {"default_policy = allow\n", nullptr},
        {"default_policy = deny\n", "User is not allowed to autostart VMs"},
        {"# no default: deny\nbob = {\n allow = true\n}\n", "User is not allowed to autostart VMs"},
        {"default_policy = deny\nalice = {\n\tallow = true\n}\n", nullptr},
        {"default_policy = allow\nalice = { allow = false }\n",
         "User is not allowed to autostart VMs"},
        {"default_policy = deny\nalice = { startup_delay = 1 }\n",
         "User is not allowed to autostart VMs"},
        // The first of a repeated key counts.
        {"default_policy = deny\ndefault_policy = allow\n", "User is not allowed to autostart VMs"},
        {"default_policy = deny\nalice = { allow = true allow = false }\n", nullptr},
        // Unknown keys, and other users' entries however wrong, are not read.
        {"default_policy = deny\ncolour = blue\nalice = { colour = blue allow = true }\n", nullptr},
        {"default_policy = allow\nbob = { allow = maybe startup_delay = soon }\ncarol = yes\n",
         nullptr},
        {"default_policy = allow\nalice = { startup_delay = { seconds = 5 } }\n", nullptr},
        // The checks VirtualBox makes, in its order.
        {"default_policy = yes\nalice = { allow = true }\n",
         "'default_policy' must be either 'allow' or 'deny'"},
        {"default_policy = { allow = true }\n",
         "'default_policy' must be either 'allow' or 'deny'"},
        {"default_policy = allow\nalice = { allow = yes }\n",
         "'allow' must be either 'true' or 'false'"},
        {"default_policy = allow\nalice = { allow = { } }\n",
         "'allow' must be either 'true' or 'false'"},
        {"default_policy = allow\nalice = yes\n", "Invalid config, user is not a compound node"},
    };
    // Reset each time, so the state checked below reflects only this case.
    for (const Case& c : cases) {
        box.sim({"simstate", vm, "poweroff"});
        const ProcessRun run = autostart(QByteArray(c.config));
        EXPECT_EQ(run.exitCode, c.refusal ? 1 : 0) << c.config;
        EXPECT_EQ(state(vm), c.refusal ? "poweroff" : "running") << c.config;
        // A refusal is a single line on standard error, and an allowed run writes nothing there.
        EXPECT_EQ(run.err, c.refusal ? QStringLiteral("VBoxAutostart: error: %1\n").arg(c.refusal)
                                     : QString())
            << c.config;
    }
}

// VirtualBox exits 0 whether or not its machines started; only a start delay
// it cannot read fails the run, and that message goes to the log.
TEST_F(SimulatedAutostart, ExitsZeroWhenAStartFailsAndStopsStartingAtThatMachine) {
    // Sorted by delay, the start order is earlier (0), busy (1), next (2); busy is already
    // running, so its start fails after earlier started and before next is reached.
    const QString busy = machine("busy", true, 1, "running");
    const QString next = machine("next", true, 2);
    const QString earlier = machine("earlier", true, 0);
    // -v is needed for the "successfully started" lines that started() reads.
    const ProcessRun run = autostart("default_policy = allow\n", {"--start", "-v"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(started(run.out), QStringList{"earlier"});
    EXPECT_TRUE(
        run.err.startsWith("VBoxAutostart: error: The machine 'busy' is already locked by a "
                           "session (or being locked or unlocked)\n"
                           "VBoxAutostart: error: Details: code VBOX_E_INVALID_OBJECT_STATE"))
        << run.err.toStdString();
    EXPECT_EQ(state(earlier), "running");
    EXPECT_EQ(state(next), "poweroff") << "the loop ends at the failed start";

    // An unreadable delay in alice's block fails the run with exit 1, yet standard error stays
    // empty.
    const ProcessRun delay =
        autostart("default_policy = allow\nalice = { startup_delay = 1x }\n", {"--start"});
    EXPECT_EQ(delay.exitCode, 1);
    EXPECT_EQ(delay.err, "");
    EXPECT_EQ(logLines(delay.out).last(), "'startup_delay' must be an unsigned number");
}

TEST_F(SimulatedAutostart, SaysWhatItStartedOnlyWhenVerboseAndOnlyThroughItsLog) {
    machine("web", true, 0);
    machine("idle", false, 0);
    const QByteArray config = "default_policy = allow\n";

    // --quiet drops the banner and the start messages, although the machine is still started.
    const ProcessRun quiet = autostart(config, {"--start", "--quiet"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_FALSE(quiet.out.contains("VirtualBox Autostart Service Version"));
    EXPECT_TRUE(started(quiet.out).isEmpty()) << quiet.out.toStdString();

    box.sim({"simstate", "web", "poweroff"});
    // Without -v the log has lines and the banner, but no start messages.
    const ProcessRun plain = autostart(config);
    EXPECT_TRUE(plain.out.startsWith(kHeader));
    EXPECT_FALSE(logLines(plain.out).isEmpty());
    EXPECT_TRUE(started(plain.out).isEmpty()) << plain.out.toStdString();
    EXPECT_EQ(state("web"), "running");

    box.sim({"simstate", "web", "poweroff"});
    const ProcessRun verbose = autostart(config, {"--start", "--verbose"});
    const QStringList lines = logLines(verbose.out);
    const QStringList expectedTail{
        "Setting up ...",
        "Starting machines ...",
        "Machine 'web': Autostart is enabled (startup delay is 0 seconds)",
        "Machine 'idle': Autostart is disabled (startup delay is 0 seconds)",
        "Waiting for machine 'web' to power on ...",
        "Machine 'web' has been successfully started.",
        "Shutting down ...",
    };
    ASSERT_GE(lines.size(), expectedTail.size());
    // Only the tail is compared, so lines logged before "Setting up ..." do not matter; idle is
    // listed as disabled and never waited for.
    EXPECT_EQ(lines.mid(lines.size() - expectedTail.size()), expectedTail);

    // With nothing set to start, VirtualBox warns even without -v.
    box.sim({"simstate", "web", "poweroff"});
    // With web disabled no machine is set to start, which brings the two warning lines.
    box.sim({"modifyvm", "web", "--autostart-enabled", "off"});
    const QStringList nothing = logLines(autostart(config).out);
    EXPECT_EQ(nothing.mid(nothing.size() - 2),
              (QStringList{"No virtual machines configured for autostart.",
                           "Please consult the manual about how to enable auto starting VMs."}));
}

// IMachine::name fails on an inaccessible machine, and VBoxAutostart asks for it
// before it asks whether the machine is accessible: the run ends there.
TEST_F(SimulatedAutostart, AnInaccessibleMachineEndsTheRunBeforeAnyMachineStartsOrStops) {
    const QString before = machine("before", true, 0);
    const QString gone = machine("gone", true, 0);
    const QString after = machine("after", true, 0);
    // gone sits between the other two, yet neither starts nor stops: the run ends when the machine
    // list is read.
    box.sim({"simaccessible", gone, "off"});
    const QString expectedError =
        "VBoxAutostart: error: The object functionality is limited\n"
        "VBoxAutostart: error: Details: code E_ACCESSDENIED (0x80070005), component MachineWrap, "
        "interface IMachine, callee nsISupports\n"
        "VBoxAutostart: error: Context: \"COMGETTER(Name)(strName.asOutParam())\" at line %1 of "
        "file %2\n";

    const ProcessRun start = autostart("default_policy = allow\n");
    EXPECT_EQ(start.exitCode, 0);
    // Exit 0 despite the error; the Context line differs between --start and --stop.
    EXPECT_EQ(start.err, expectedError.arg(112).arg("VBoxAutostartStart.cpp"));
    EXPECT_EQ(logLines(start.out).last(),
              "Enumerating virtual machines failed with E_ACCESSDENIED");
    EXPECT_EQ(state(before), "poweroff");
    EXPECT_EQ(state(after), "poweroff");

    // Running machines with a stop type, so the --stop run has work it could do but does not.
    for (const QString& uuid : {before, after}) {
        box.sim({"modifyvm", uuid, "--autostop-type", "poweroff"});
        box.sim({"simstate", uuid, "running"});
    }
    const ProcessRun stop = autostart("default_policy = allow\n", {"--stop"});
    EXPECT_EQ(stop.exitCode, 0);
    EXPECT_EQ(stop.err, expectedError.arg(142).arg("VBoxAutostartStop.cpp"));
    EXPECT_EQ(state(before), "running");
    EXPECT_EQ(state(after), "running");

    // Once the machine is accessible again, the same stop powers both off, showing that the
    // inaccessible one was what held them back.
    box.sim({"simaccessible", gone, "on"});
    EXPECT_EQ(autostart("default_policy = allow\n", {"--stop"}).exitCode, 0);
    EXPECT_EQ(state(before), "poweroff");
    EXPECT_EQ(state(after), "poweroff");
}

// VirtualBox sorts its list with "<=", so among equal delays the machine
// registered last starts first.
TEST_F(SimulatedAutostart, EqualDelaysStartInReverseRegistrationOrder) {
    // Sorted by delay with ties reversed: delay 0 gives vm5, vm3, vm1; delay 1 gives vm6; delay 5
    // gives vm4, vm2, vm0. The factor of 0.001 keeps the 5 s waits at 5 ms.
    const int delays[] = {5, 0, 5, 0, 5, 0, 1};
    for (int i = 0; i < 7; ++i)
        machine(QStringLiteral("vm%1").arg(i), true, delays[i]);
    const ProcessRun run = autostart("default_policy = allow\n", {"--start", "-v"}, 0.001);
    EXPECT_EQ(started(run.out), (QStringList{"vm5", "vm3", "vm1", "vm6", "vm4", "vm2", "vm0"}));
    // VirtualBox's "%ul" and its "%s" of a UTF-16 name.
    EXPECT_TRUE(
        logLines(run.out).contains("Waiting for 1l seconds before starting machine 'v' ..."))
        << run.out.toStdString();
}

TEST_F(SimulatedAutostart, StartsAfterTheUsersDelayThenEachMachineAtItsOwnDelay) {
    // Saved and aborted machines are started as well; only the disabled one stays off.
    const QString late = machine("late", true, 8);
    const QString first = machine("first", true, 0, "saved");
    const QString middle = machine("middle", true, 6, "aborted");
    const QString off = machine("off", false, 0);

    // The user's 4 s becomes 800 ms, and the machine delays of 6 and 8 become 1.2 s and 1.6 s
    // after the user's delay.
    constexpr double factor = 0.2;
    const QDateTime begun = QDateTime::currentDateTimeUtc();
    const ProcessRun run =
        autostart("default_policy = deny\nalice = {\n allow = true\n startup_delay = 4\n}\n",
                  {"-s", "-v"}, factor);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(started(run.out), (QStringList{"first", "middle", "late"}));
    EXPECT_TRUE(logLines(run.out).contains("Delaying start for 4 seconds ..."));
    EXPECT_EQ(state(off), "poweroff");

    // Configured seconds to milliseconds: unit(4) = 4 × 0.2 × 1000 = 800; each bound below leaves
    // 5 ms of slack.
    const auto unit = [](double seconds) { return qint64(seconds * factor * 1000); };
    // The user's delay comes first; then each machine's delay counts from there,
    // not from the machine before it (8 from the start, not 6 + 8): the waits
    // it says are 6 and 2 (naming the machine by its first letter, as
    // VirtualBox's format does), and no start comes early.
    const QStringList log = logLines(run.out);
    EXPECT_TRUE(log.contains("Waiting for 6l seconds before starting machine 'm' ..."));
    EXPECT_TRUE(log.contains("Waiting for 2l seconds before starting machine 'l' ..."));
    EXPECT_GE(begun.msecsTo(changed(first)), unit(4) - 5);
    EXPECT_GE(changed(first).msecsTo(changed(middle)), unit(6) - 5);
    EXPECT_GE(changed(first).msecsTo(changed(late)), unit(8) - 5);
}

TEST_F(SimulatedAutostart, StopAppliesEachTypeToRunningAndPausedMachines) {
    struct Case {
        const char* type;
        const char* before;
        const char* guest; // simguest arguments, or null
        const char* after;
        const char* warning; // the log's warning for the machine, or null
    };
    // Each case pairs a stop type and a prior state with the state expected after --stop; the
    // warnings name m1 and m2 because the machines are named by their index.
    const Case cases[] = {
        {"acpishutdown", "running", nullptr, "poweroff", nullptr},
        {"acpishutdown", "paused", nullptr, "saved",
         "The guest of machine 'm1' does not support ACPI shutdown or is currently paused, "
         "saving state..."},
        {"acpishutdown", "running", "acpi off", "saved",
         "The guest of machine 'm2' does not support ACPI shutdown or is currently paused, "
         "saving state..."},
        {"poweroff", "running", nullptr, "poweroff", nullptr},
        {"poweroff", "paused", nullptr, "poweroff", nullptr},
        {"savestate", "running", nullptr, "saved", nullptr},
        {"savestate", "paused", nullptr, "saved", nullptr},
        {"disabled", "running", nullptr, "running", nullptr},
        {"savestate", "aborted", nullptr, "aborted", nullptr},
    };
    QStringList uuids;
    for (const Case& c : cases) {
        // The name comes from the count so far, so case i is machine "m<i>".
        uuids << machine(QStringLiteral("m%1").arg(uuids.size()), true, 0);
        box.sim({"modifyvm", uuids.last(), "--autostop-type", c.type});
        box.sim({"simstate", uuids.last(), c.before});
        if (c.guest)
            box.sim(QStringList{"simguest", uuids.last()} + QString(c.guest).split(' '));
    }
    const ProcessRun run = autostart("default_policy = allow\n", {"--stop"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = logLines(run.out);
    for (qsizetype i = 0; i < uuids.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(state(uuids[i]).toStdString(), c.after) << i << ' ' << c.type;
        if (c.warning) {
            EXPECT_TRUE(lines.contains(c.warning)) << c.warning;
        }
    }
    // Exactly the two warning cases mention ACPI; no other machine logs such a line.
    EXPECT_EQ(lines.filter("ACPI").size(), 2);
}

// A guest that does not answer the power button is waited for five minutes
// (shortened by the time factor), then VirtualBox only warns: it keeps running.
TEST_F(SimulatedAutostart, AcpiShutdownWaitsFiveMinutesThenLeavesTheGuestRunning) {
    const QString stubborn = machine("stubborn", true, 0);
    const QString slow = machine("slow", true, 0);
    for (const QString& uuid : {stubborn, slow}) {
        box.sim({"modifyvm", uuid, "--autostop-type", "acpishutdown"});
        box.sim({"simstate", uuid, "running"});
    }
    // stubborn never answers the power button; slow powers off after 240 configured seconds.
    box.sim({"simguest", stubborn, "shutdown", "never"});
    box.sim({"simguest", slow, "shutdown", "240"});
    constexpr double factor = 0.002; // five minutes last 0.6 s
    QElapsedTimer timer;
    timer.start();
    const ProcessRun run = autostart("default_policy = allow\n", {"--stop", "-v"}, factor);
    // The lower bound is 300 + 240 s at 0.002, that is 1080 ms less 10 ms of slack; the machines
    // are waited for one after the other, not at the same time.
    EXPECT_GE(timer.elapsed(), qint64((300 + 240) * factor * 1000) - 10);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(state(stubborn), "running");
    EXPECT_EQ(state(slow), "poweroff");
    const QStringList lines = logLines(run.out);
    EXPECT_TRUE(lines.contains("Machine 'stubborn' did not power off via ACPI within time"));
    EXPECT_TRUE(lines.contains("Waiting for machine 'slow' to power off..."));
    // Only stubborn reaches the timeout; slow ends within it.
    EXPECT_EQ(lines.filter("within time").size(), 1);
}

TEST_F(SimulatedAutostart, CommandLineAsVirtualBoxReadsIt) {
    writeBytes(configFile(), "default_policy = allow\n");
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* lastError;
    };
    // Missing or conflicting commands exit 1; an unknown option or a missing value exits 2.
    // endsWith lets other lines precede the error checked.
    const Case cases[] = {
        {{"--config", configFile()}, 1, "Either --start or --stop must be present"},
        {{"--start", "--stop", "--config", configFile()},
         1,
         "--start or --stop are mutually exclusive"},
        {{"--start"}, 1, "--config <config file> is missing"},
        {{"--start", "--config", configFile(), "--version"}, 2, "Unknown option: '--version'"},
        {{"--start", "--config"}, 2, "The value is missing for option '--config'"},
    };
    for (const Case& c : cases) {
        const ProcessRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.lastError;
        EXPECT_TRUE(
            result.err.endsWith(QStringLiteral("VBoxAutostart: error: %1\n").arg(c.lastError)))
            << result.err.toStdString();
    }
    // --config=FILE and the short options are the same.
    machine("web", true, 0);
    // -s stands for --start, and --config=FILE works like --config FILE.
    EXPECT_EQ(run({"-s", "--config=" + configFile()}).exitCode, 0);
    EXPECT_EQ(state("web"), "running");
}

// VirtualBox does nothing for a user who never used it (no settings folder).
TEST_F(SimulatedAutostart, AUserWithoutAVirtualBoxFolderIsLeftAlone) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("VBOXSIM_TOOL", "VBoxAutostart");
    env.insert("VBOXSIM_USER", "alice");
    // A home with no VirtualBox settings folder: the run exits 0 with the banner only, even under
    // -v.
    env.insert("VBOXSIM_HOME", box.root() + "/never-used");
    writeBytes(configFile(), "default_policy = allow\n");
    const ProcessRun result =
        runProcess(QStringLiteral(VBOXSIM_PATH), {"--start", "-v", "--config", configFile()}, env);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, kHeader);
    EXPECT_EQ(result.err, "");
}

// What Bramblet renders is what VirtualBox's service reads: a user's start delay
// holds back that user's machines, and a block with only a delay leaves the
// permission to the default policy.
TEST_F(SimulatedAutostart, ARenderedStartupDelayHoldsBackTheUsersMachines) {
    const QString vm = machine("web", true, 0);
    AutostartConfig config;
    config.m_default_policy = false;
    // alice's entry has no allow value and a delay of 5, so whether she may start machines is left
    // to the default policy.
    config.m_users = {{"alice", {std::nullopt, 5}}};
    ProcessRun run = autostart(config.renderConfig().toUtf8());
    EXPECT_TRUE(run.err.contains("not allowed")) << run.err.toStdString();
    EXPECT_EQ(state(vm), "poweroff") << "denied by default";

    config.m_default_policy = true;
    const QDateTime begun = QDateTime::currentDateTimeUtc();
    run = autostart(config.renderConfig().toUtf8());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(state(vm), "running");
    // Five configured seconds at the default factor: at least 250 ms, less 5 ms of slack.
    EXPECT_GE(begun.msecsTo(changed(vm)), qint64(5 * kTimeFactor * 1000) - 5);
}
