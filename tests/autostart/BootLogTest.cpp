// SPDX-License-Identifier: GPL-3.0-or-later

// The unit's journal of one boot as doctor --last-boot reads it, with
// VBoxAutostart's output as VirtualBox writes it.
#include "autostart/BootLog.h"

#include <gtest/gtest.h>

namespace {

// The unit's name lets parse tell this unit's systemd lines, such as "Failed with result", from
// those of other units.
const QString kUnit = "bramblet-vboxautostart.service";

// The script's own line of the run with the given token.
QString own(const QString& line, const QString& token = "5eed") {
    // Tags a line the way the script tags its own: own("Started the machines of carol") gives
    // "Started the machines of carol [run 5eed]". The shared default token puts lines of one case
    // in a single run.
    return line + " [run " + token + "]";
}

// Reduces outcomes to their texts so that a whole list, order included, compares in one
// expectation.
QStringList outcomes(const QList<BootLog::UserOutcome>& users) {
    QStringList lines;
    for (const BootLog::UserOutcome& user : users)
        lines << user.outcome;
    return lines;
}

} // namespace

// The boot's own start and the shutdown's stop; a restart in between (its
// stop, and its start failing for a machine already running) is passed over.
TEST(BootLog, ReadsTheBootsStartAndTheShutdownsStopPastARestart) {
    // Four runs carry the tokens a1, b2, c3 and d4. The expectations take the users from a1 and
    // the stops from d4, so carol's failure in c3 and the b2 stop never appear.
    const QStringList journal{
        "Starting " + kUnit + " - VirtualBox machines set to start at boot (Bramblet)...",
        "Started " + kUnit + " - VirtualBox machines set to start at boot (Bramblet).",
        own("Starting the machines set to start at boot, every user's at once", "a1"),
        own("Starting the machines of bob failed (status 1)", "a1"),
        "bob: VBoxAutostart: error: User is not allowed to autostart VMs",
        own("Started the machines of carol", "a1"),
        "carol: Machine 'Lab' has been successfully started.",
        "Every user's start has ended",
        own("Stopping the machines, every user's at once", "b2"),
        own("Stopped the machines of carol", "b2"),
        "Every user's stop has ended",
        kUnit + ": Deactivated successfully.",
        own("Starting the machines set to start at boot, every user's at once", "c3"),
        own("Starting the machines of carol failed (status 1)", "c3"),
        "carol: VBoxAutostart: error: Failed to start VM 'Lab'",
        "Every user's start has ended",
        own("Stopping the machines, every user's at once", "d4"),
        own("Stopped the machines of carol", "d4"),
        "carol: VM 'Lab' has saved its state.",
        own("Stopping the machines of bob failed (status 124: not done within 30 s)", "d4"),
        own("bob: machine {1234} was still running after its stop type: saved its state", "d4"),
        "Every user's stop has ended",
    };
    const BootLog::LastBoot boot = BootLog::parse(journal, kUnit);
    EXPECT_EQ(outcomes(boot.users), (QStringList{"Starting the machines of bob failed (status 1)",
                                                 "Started the machines of carol"}));
    // Asserted before indexing, so a short list ends the test instead of reading past the end.
    ASSERT_EQ(boot.users.size(), 2);
    // bob's run failed and VirtualBox's refusal wording follows, so he counts as denied.
    EXPECT_TRUE(boot.users[0].denied);
    // The started names come from "Machine 'Lab' has been successfully started." with the "carol:
    // " prefix removed.
    EXPECT_EQ(boot.users[1].started, QStringList{"Lab"});
    EXPECT_TRUE(boot.stopped);
    EXPECT_EQ(
        outcomes(boot.stops),
        (QStringList{"Stopped the machines of carol",
                     "Stopping the machines of bob failed (status 124: not done within 30 s)"}));
    // The stop keeps VirtualBox's line without its user prefix; the d4 line on bob's still-running
    // machine is not among carol's lines.
    EXPECT_EQ(boot.stops[0].lines, QStringList{"VM 'Lab' has saved its state."});
    // The streamed join prints any leftover lines when the expectation fails.
    EXPECT_TRUE(boot.other.isEmpty()) << boot.other.join('\n').toStdString();
    EXPECT_TRUE(boot.stopOther.isEmpty()) << boot.stopOther.join('\n').toStdString();
    EXPECT_TRUE(boot.clean());
}

// Each case appends its tail to a one-user start of run 5eed. unitFailure is the word in the
// unit's "Failed with result '...'" line. killed gathers the "Killing process" detail and the
// script's could-not-be-stopped lines.
TEST(BootLog, AFailedUnitAndAnythingKilledMakeTheBootUnclean) {
    struct Case {
        const char* what;
        QStringList tail;
        QString failure;
        QStringList killed;
    } cases[] = {
        {"the unit failed",
         {kUnit + ": Main process exited, code=exited, status=1/FAILURE",
          kUnit + ": Failed with result 'exit-code'."},
         "exit-code",
         {}},
        {"a stop that timed out",
         {kUnit + ": State 'stop-sigterm' timed out. Killing.",
          kUnit + ": Killing process 812 (VBoxHeadless) with signal SIGKILL.",
          kUnit + ": Failed with result 'timeout'."},
         "timeout",
         {"812 (VBoxHeadless)"}},
        {"a machine the stop could not stop",
         {own("Stopping the machines, every user's at once"), own("Stopped the machines of carol"),
          own("carol: machine {42} could not be stopped: systemd will kill it")},
         {},
         {own("carol: machine {42} could not be stopped: systemd will kill it")}},
        {"another unit's lines are not the unit's",
         {"other.service: Failed with result 'exit-code'."},
         {},
         {}},
    };
    for (const Case& c : cases) {
        const BootLog::LastBoot boot =
            BootLog::parse(QStringList{own("Starting the machines set to start at boot, every "
                                           "user's at once"),
                                       own("Started the machines of carol")} +
                               c.tail,
                           kUnit);
        EXPECT_EQ(boot.unitFailure, c.failure) << c.what;
        EXPECT_EQ(boot.killed, c.killed) << c.what;
        // For example, the timeout case has failure "timeout" and one killed entry, so clean() is
        // false. Another unit's failure leaves both fields empty, so clean() is true.
        EXPECT_EQ(boot.clean(), c.failure.isEmpty() && c.killed.isEmpty()) << c.what;
    }
}

// VirtualBox's banner, its release log with the time and thread prefix, and
// its errors on standard error; it exits 0 after a failed start.
TEST(BootLog, ReadsVirtualBoxsWordingAndTellsAFailedStartDespiteStatusZero) {
    // alice's run reports success but holds a locked-machine error, bob is refused, carol
    // succeeds, and dave's failed run is followed only by the banner.
    const QStringList lines{
        own("Starting the machines set to start at boot, every user's at once"),
        own("Started the machines of alice"),
        "alice: Oracle VM VirtualBox Autostart Service Version 7.0.14 - r161095",
        "alice: Copyright (C) 2005-2024 Oracle and/or its affiliates",
        "alice: 00:00:00.000377 main     VirtualBox Autostart 7.0.14 r161095 linux.amd64 (Jan 15 "
        "2024 16:26:15) release log",
        "alice: 00:00:00.000380 main     Log opened 2024-02-01T10:00:00.000000000Z",
        "alice: 00:00:00.000512 main     Setting up ...",
        "alice: 00:00:00.010020 main     Machine 'Web's \"db\"': Autostart is enabled (startup "
        "delay is 0 seconds)",
        "alice: 00:00:00.310000 main     Machine 'Web's \"db\"' has been successfully started.",
        "alice: VBoxAutostart: error: The machine 'Busy' is already locked by a session (or being "
        "locked or unlocked)",
        "alice: VBoxAutostart: error: Details: code VBOX_E_INVALID_OBJECT_STATE (0x80bb0007), "
        "component MachineWrap, interface IMachine, callee nsISupports",
        own("Starting the machines of bob failed (status 1)"),
        "bob: VBoxAutostart: error: User is not allowed to autostart VMs",
        own("Started the machines of carol"),
        "carol: 00:00:00.100000 main     Machine 'Lab' has been successfully started.",
        own("Starting the machines of dave failed (status 1)"),
        "dave: Oracle VM VirtualBox Autostart Service Version 7.0.14 - r161095",
    };
    // Only the script's and VirtualBox's lines are given here, with no unit name.
    const BootLog::LastBoot boot = BootLog::parse(lines);
    ASSERT_EQ(boot.users.size(), 4);
    const BootLog::UserOutcome& alice = boot.users[0];
    // The name keeps its own single and double quotes, so it is not cut at the apostrophe inside
    // it.
    EXPECT_EQ(alice.started, QStringList{"Web's \"db\""});
    EXPECT_FALSE(alice.ok) << "a start failed though VBoxAutostart exited 0";
    // Only the text after "VBoxAutostart: error: " becomes a problem; the Details line adds none
    // of its own.
    EXPECT_EQ(alice.problems,
              QStringList{"The machine 'Busy' is already locked by a session (or being locked or "
                          "unlocked)"});
    EXPECT_EQ(alice.lines.size(), 4) << alice.lines.join('\n').toStdString();
    EXPECT_EQ(alice.lines[0], "Machine 'Web's \"db\"': Autostart is enabled (startup delay is 0 "
                              "seconds)");

    EXPECT_TRUE(boot.users[1].denied);
    // A refusal shows as denied, not as a problem.
    EXPECT_TRUE(boot.users[1].problems.isEmpty());
    EXPECT_TRUE(boot.users[2].ok);
    EXPECT_EQ(boot.users[2].started, QStringList{"Lab"});
    // A refused configuration file: VirtualBox fails without a word.
    EXPECT_FALSE(boot.users[3].ok);
    ASSERT_EQ(boot.users[3].problems.size(), 1);
    // With no error text from VirtualBox, the single problem points the user to the doctor
    // command, and the banner is not kept as a line.
    EXPECT_TRUE(boot.users[3].problems[0].contains("bramblet-cli doctor"));
    EXPECT_TRUE(boot.users[3].lines.isEmpty());
    // alice, bob and dave each keep allStarted() false.
    EXPECT_FALSE(boot.allStarted());
}

// What a user controls (machine names, so VirtualBox's lines; anything in a
// log others can write) never makes an outcome: only the script's own lines
// of this run, with its token, do; and only a run that failed was refused.
TEST(BootLog, NoUserOutputChangesAVerdict) {
    // Every case below starts after this line of run 5eed.
    const QString start = own("Starting the machines set to start at boot, every user's at once");
    // Terminal control sequences inside a machine name must not hide or forge an outcome line.
    const QString escapes = "\x1b[2J\x1b]0;owned\x07";
    // Refusal wording counts only after a failed run and only with VirtualBox's "VBoxAutostart:
    // error:" prefix. Outcome lines count only at the start of a line and only with this run's
    // token, not "0bad" and not none.
    struct Case {
        const char* what;
        QStringList lines;
        bool ok;
        bool denied;
    } cases[] = {
        {"a started machine named like VirtualBox's refusal",
         {own("Started the machines of alice"), "alice: Machine 'x' has been successfully started.",
          "alice: VBoxAutostart: error: User is not allowed to autostart VMs"},
         true,
         false},
        {"a failed run whose line ends like the refusal",
         {own("Starting the machines of alice failed (status 1)"),
          "alice: Machine 'x': bob: User is not allowed to autostart VMs"},
         false,
         false},
        {"VirtualBox's own refusal",
         {own("Starting the machines of alice failed (status 1)"),
          "alice: VBoxAutostart: error: User is not allowed to autostart VMs"},
         false,
         true},
        {"a machine name holding another outcome line and escapes",
         {own("Starting the machines of alice failed (status 1)"),
          "alice: " + escapes + own("Started the machines of alice")},
         false,
         false},
        {"an outcome line of another run's token",
         {own("Starting the machines of alice failed (status 1)"),
          own("Started the machines of alice", "0bad")},
         false,
         false},
        {"an outcome line without a token",
         {own("Starting the machines of alice failed (status 1)"), "Started the machines of alice"},
         false,
         false},
    };
    for (const Case& c : cases) {
        const BootLog::LastBoot boot = BootLog::parse(QStringList{start} + c.lines);
        // Each case yields alice alone, so no user name hidden in her output becomes a user of its
        // own.
        ASSERT_EQ(boot.users.size(), 1) << c.what;
        EXPECT_EQ(boot.users[0].user, "alice") << c.what;
        EXPECT_EQ(boot.users[0].ok, c.ok) << c.what;
        EXPECT_EQ(boot.users[0].denied, c.denied) << c.what;
    }
    // Lines before the run's first line carry no token it knows.
    const BootLog::LastBoot early =
        BootLog::parse({own("Started the machines of bob"), start,
                        own("Starting the machines of alice failed (status 1)")});
    ASSERT_EQ(early.users.size(), 1);
    EXPECT_EQ(early.users[0].user, "alice");
    EXPECT_EQ(early.other, QStringList{own("Started the machines of bob")});
}
