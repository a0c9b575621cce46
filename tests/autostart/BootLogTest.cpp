// The last boot read back from the start script's lines, which carry
// VBoxAutostart's output as VirtualBox writes it.
#include "autostart/BootLog.h"

#include <gtest/gtest.h>

// VirtualBox's banner, its release log with the time and thread prefix, and
// its errors on standard error; it exits 0 after a failed start.
TEST(BootLog, ReadsVirtualBoxsWordingAndTellsAFailedStartDespiteStatusZero) {
    const QStringList lines{
        "Started the machines of alice",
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
        "Starting the machines of bob failed (status 1)",
        "bob: VBoxAutostart: error: User is not allowed to autostart VMs",
        "Started the machines of carol",
        "carol: 00:00:00.100000 main     Machine 'Lab' has been successfully started.",
        "Starting the machines of dave failed (status 1)",
        "dave: Oracle VM VirtualBox Autostart Service Version 7.0.14 - r161095",
    };
    const BootLog::LastBoot boot = BootLog::parse(lines);
    ASSERT_EQ(boot.users.size(), 4);
    const BootLog::UserOutcome& alice = boot.users[0];
    EXPECT_EQ(alice.started, QStringList{"Web's \"db\""});
    EXPECT_FALSE(alice.ok) << "a start failed though VBoxAutostart exited 0";
    EXPECT_EQ(alice.problems,
              QStringList{"The machine 'Busy' is already locked by a session (or being locked or "
                          "unlocked)"});
    EXPECT_EQ(alice.lines.size(), 4) << alice.lines.join('\n').toStdString();
    EXPECT_EQ(alice.lines[0], "Machine 'Web's \"db\"': Autostart is enabled (startup delay is 0 "
                              "seconds)");

    EXPECT_TRUE(boot.users[1].denied);
    EXPECT_TRUE(boot.users[1].problems.isEmpty());
    EXPECT_TRUE(boot.users[2].ok);
    EXPECT_EQ(boot.users[2].started, QStringList{"Lab"});
    // A refused configuration file: VirtualBox fails without a word.
    EXPECT_FALSE(boot.users[3].ok);
    ASSERT_EQ(boot.users[3].problems.size(), 1);
    EXPECT_TRUE(boot.users[3].problems[0].contains("bramblet-cli doctor"));
    EXPECT_TRUE(boot.users[3].lines.isEmpty());
    EXPECT_FALSE(boot.allStarted());
}
