// The unit's journal of one boot as doctor --last-boot reads it.
#include "autostart/BootLog.h"

#include <gtest/gtest.h>

namespace {

const QString kUnit = "bramblet-vboxautostart.service";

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
    const QStringList journal{
        "Starting " + kUnit + " - VirtualBox machines set to start at boot (Bramblet)...",
        "Started " + kUnit + " - VirtualBox machines set to start at boot (Bramblet).",
        "Starting the machines set to start at boot, every user's at once",
        "Starting the machines of bob failed (status 1)",
        "bob: VBoxAutostart: error: User is not allowed to autostart VMs",
        "Started the machines of carol",
        "carol: VM 'Lab' has been successfully started.",
        "Every user's start has ended",
        "Stopping the machines, every user's at once",
        "Stopped the machines of carol",
        "Every user's stop has ended",
        kUnit + ": Deactivated successfully.",
        "Starting the machines set to start at boot, every user's at once",
        "Starting the machines of carol failed (status 1)",
        "carol: VBoxAutostart: error: Failed to start VM 'Lab'",
        "Every user's start has ended",
        "Stopping the machines, every user's at once",
        "Stopped the machines of carol",
        "carol: VM 'Lab' has saved its state.",
        "Stopping the machines of bob failed (status 124: not done within 30 s)",
        "bob: machine {1234} was still running after its stop type: saved its state",
        "Every user's stop has ended",
    };
    const BootLog::LastBoot boot = BootLog::parse(journal, kUnit);
    EXPECT_EQ(outcomes(boot.users), (QStringList{"Starting the machines of bob failed (status 1)",
                                                 "Started the machines of carol"}));
    ASSERT_EQ(boot.users.size(), 2);
    EXPECT_TRUE(boot.users[0].denied);
    EXPECT_EQ(boot.users[1].started, QStringList{"Lab"});
    EXPECT_TRUE(boot.stopped);
    EXPECT_EQ(
        outcomes(boot.stops),
        (QStringList{"Stopped the machines of carol",
                     "Stopping the machines of bob failed (status 124: not done within 30 s)"}));
    EXPECT_EQ(boot.stops[0].lines, QStringList{"VM 'Lab' has saved its state."});
    EXPECT_TRUE(boot.other.isEmpty()) << boot.other.join('\n').toStdString();
    EXPECT_TRUE(boot.stopOther.isEmpty()) << boot.stopOther.join('\n').toStdString();
    EXPECT_TRUE(boot.clean());
}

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
         {"Stopping the machines, every user's at once", "Stopped the machines of carol",
          "carol: machine {42} could not be stopped: systemd will kill it"},
         {},
         {"carol: machine {42} could not be stopped: systemd will kill it"}},
        {"another unit's lines are not the unit's",
         {"other.service: Failed with result 'exit-code'."},
         {},
         {}},
    };
    for (const Case& c : cases) {
        const BootLog::LastBoot boot =
            BootLog::parse(QStringList{"Started the machines of carol"} + c.tail, kUnit);
        EXPECT_EQ(boot.unitFailure, c.failure) << c.what;
        EXPECT_EQ(boot.killed, c.killed) << c.what;
        EXPECT_EQ(boot.clean(), c.failure.isEmpty() && c.killed.isEmpty()) << c.what;
    }
}
