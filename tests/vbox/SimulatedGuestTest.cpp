// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated guest of a running machine (simguest): its additions report
// the guest as VirtualBox's VBoxService does, a port of its VM process opens,
// and the ACPI power button powers it off after its time, each at the time the
// world set; a machine with none of this set behaves as before.
#include "VBoxTestRoot.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class SimulatedGuest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(box.isValid()); }
    // The result of each poweroff is not checked, so a name the test never created, or a machine
    // already off, does not fail the test, while a machine a failed test left running is still
    // stopped.
    void TearDown() override {
        for (const char* vm : {"m", "plain"})
            box.sim({"controlvm", vm, "poweroff"});
    }

    // Returns the value of the first `key=` line of the machine-readable listing with every double
    // quote removed. For example, `VMState="running"` gives running, and a missing key gives an
    // empty string. The `=` in the match keeps `VMState` from also matching `VMStateChangeTime`.
    QString info(const QString& vm, const QString& key) const {
        for (const QString& line : box.sim({"showvminfo", vm, "--machinereadable"}).out.split('\n'))
            if (line.startsWith(key + "="))
                return line.mid(key.size() + 1).remove('"');
        return {};
    }
    QDateTime changed(const QString& vm) const {
        // VirtualBox prints the time in UTC, without saying so.
        QDateTime time =
            QDateTime::fromString(info(vm, "VMStateChangeTime").left(23), Qt::ISODateWithMs);
        // Marking the time as UTC lets `msecsTo` compare it with `currentDateTimeUtc()` without
        // any zone shift.
        time.setTimeSpec(Qt::UTC);
        return time;
    }
    QString get(const QString& name) const {
        // Returns the raw output for machine "m" only, so callers compare whole lines such as
        // "Value: Linux\n" or "No value set!\n".
        return box.sim({"guestproperty", "get", "m", name}).out;
    }

    // Waits (at most a minute, however loaded the machine) until `done` holds.
    static bool waitFor(const std::function<bool()>& done) {
        // The condition is polled every 50 ms. A false result means the minute ran out, and
        // callers ASSERT or EXPECT on it.
        QDeadlineTimer deadline(60000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    static bool connects(quint16 port) {
        // A fresh socket is used for each probe and closed at once, so repeated probes leave no
        // connection open.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return ok;
    }

    // A port of 127.0.0.1 nobody uses now.
    static quint16 freePort() {
        // Binding to port 0 lets the kernel choose an unused loopback port, and `getsockname`
        // reads that choice back. The result is 0 if either call fails, and the socket is closed
        // before returning.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        quint16 port = 0;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        close(fd);
        return port;
    }

    VBoxTestRoot box;
};

} // namespace

TEST_F(SimulatedGuest, AdditionsReportTheGuestAfterTheirTime) {
    box.createVM("m");
    box.createVM("plain");
    // The 4 is the number of seconds after start before the additions report. It is checked below
    // as at least 4000 ms, less 20 ms of slack.
    ASSERT_EQ(box.sim({"simguest", "m", "additions", "4"}).exitCode, 0);
    // What "guestproperty wait" sees: the change, once the additions run.
    QProcess waiter;
    // The waiter starts before either machine, so it is already waiting when the property first
    // appears. Its own 60 s timeout ends it before the 70 s `waitForFinished` below gives up.
    waiter.start(VBOXSIM_PATH, {"guestproperty", "wait", "m", "/VirtualBox/GuestInfo/OS/Product",
                                "--timeout", "60000"});
    ASSERT_TRUE(waiter.waitForStarted());
    // The reference time is taken before `startvm`, so the measured delay can only be longer than
    // what the machine itself counts.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    ASSERT_EQ(box.sim({"startvm", "m", "--type", "headless"}).exitCode, 0);
    ASSERT_EQ(box.sim({"startvm", "plain", "--type", "headless"}).exitCode, 0);
    ASSERT_TRUE(waiter.waitForFinished(70000));
    EXPECT_EQ(waiter.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(waiter.readAllStandardOutput()),
              "Name: /VirtualBox/GuestInfo/OS/Product, value: Linux, flags: \n");
    const QString verbose =
        box.sim({"guestproperty", "get", "m", "/VirtualBox/GuestAdd/Version", "--verbose"}).out;
    ASSERT_TRUE(verbose.startsWith("Value: 7.0.14\nTimestamp: ")) << verbose.toStdString();
    // "Timestamp: " is 11 characters, and `mid(11)` leaves the number. Dividing it by 1000000
    // gives milliseconds since the epoch, the same unit as `started.toMSecsSinceEpoch()`.
    const qint64 at = verbose.section('\n', 1, 1).mid(11).toLongLong() / 1000000;
    EXPECT_GE(at - started.toMSecsSinceEpoch(), 4000 - 20) << "reported before its time";
    EXPECT_EQ(get("/VirtualBox/GuestInfo/Net/0/V4/IP"), "Value: 10.0.2.15\n");
    // The reported MAC must equal the first adapter's address from showvminfo, so both views
    // describe one machine.
    EXPECT_EQ(get("/VirtualBox/GuestInfo/Net/0/MAC"), "Value: " + info("m", "macaddress1") + "\n");
    EXPECT_EQ(box.sim({"guestproperty", "enumerate", "m", "--no-timestamp", "*/LoggedInUsers"}).out,
              "/VirtualBox/GuestInfo/OS/LoggedInUsers = '0'  TRANSIENT, TRANSRESET\n");
    // A machine whose guest has no additions reports nothing.
    EXPECT_EQ(box.sim({"guestproperty", "enumerate", "plain"}).out, "No properties found.\n");
    // After the power-off the additions' own values stay, their transient ones go.
    ASSERT_EQ(box.sim({"controlvm", "m", "poweroff"}).exitCode, 0);
    EXPECT_EQ(get("/VirtualBox/GuestInfo/OS/Product"), "Value: Linux\n");
    EXPECT_EQ(get("/VirtualBox/GuestInfo/OS/LoggedInUsers"), "No value set!\n");
}

TEST_F(SimulatedGuest, APortOpensAfterItsTimeAndClosesWithTheMachine) {
    box.createVM("m");
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    // Each spec is refused with exit code 2: port 0, port 65536 above the 16-bit range, a missing
    // host, a missing time, and a negative time.
    for (const QStringList& bad :
         {QStringList{"port", "127.0.0.1:0", "1"}, QStringList{"port", "127.0.0.1:65536", "1"},
          QStringList{"port", ":80", "1"}, QStringList{"port", "80"},
          QStringList{"port", "80", "-1"}})
        EXPECT_EQ(box.sim(QStringList{"simguest", "m"} + bad).exitCode, 2)
            << bad.join(' ').toStdString();
    ASSERT_EQ(box.sim({"simguest", "m", "port", QString("127.0.0.1:%1").arg(port), "3"}).exitCode,
              0);
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(box.sim({"startvm", "m", "--type", "headless"}).exitCode, 0);
    // The polled connect succeeds only once the port has opened, and `timer` then shows how long
    // that took from just before `startvm`.
    ASSERT_TRUE(waitFor([&] { return connects(port); }));
    EXPECT_GE(timer.elapsed(), 3000 - 20) << "opened before its time";
    // A second connection must succeed as well, so the port stays listening rather than answering
    // once.
    EXPECT_TRUE(connects(port)) << "it keeps answering";
    ASSERT_EQ(box.sim({"controlvm", "m", "poweroff"}).exitCode, 0);
    EXPECT_TRUE(waitFor([&] { return !connects(port); }));
}

TEST_F(SimulatedGuest, AcpiPowerButtonPowersOffAfterTheGuestsTime) {
    box.createVM("m");
    box.createVM("plain");
    ASSERT_EQ(box.sim({"simguest", "m", "shutdown", "3"}).exitCode, 0);
    ASSERT_EQ(box.sim({"startvm", "m", "--type", "headless"}).exitCode, 0);
    ASSERT_EQ(box.sim({"startvm", "plain", "--type", "headless"}).exitCode, 0);
    // The time is taken before the button is pressed. The powered-off time read through `changed`
    // is the machine's own state-change time, so the gap is at least the guest's 3 s.
    const QDateTime pressed = QDateTime::currentDateTimeUtc();
    const ProcessRun button = box.sim({"controlvm", "m", "acpipowerbutton"});
    EXPECT_EQ(button.exitCode, 0);
    EXPECT_EQ(button.out + button.err, "");
    ASSERT_TRUE(waitFor([&] { return info("m", "VMState") == "poweroff"; }));
    EXPECT_GE(pressed.msecsTo(changed("m")), 3000 - 50) << "powered off before its time";
    // Without a shutdown time set, the button powers off at once, as before.
    EXPECT_EQ(box.sim({"controlvm", "plain", "acpipowerbutton"}).exitCode, 0);
    // There is no polling here: the plain machine must already be off when `acpipowerbutton`
    // returns.
    EXPECT_EQ(info("plain", "VMState"), "poweroff");
}

// VBoxAutostart's acpishutdown presses the button and looks once a second
// (compressed here) until the guest is off, for up to five minutes.
TEST_F(SimulatedGuest, AutostartStopWaitsForTheGuestsShutdown) {
    // The lambda writes a config that allows every user by default, then runs the simulator as
    // VBoxAutostart --stop. `VBOXSIM_TIME_FACTOR` scales how long the tool looks, for example 300
    // s × 0.1 = 30 s, which is ample for a 2 s shutdown.
    const auto stop = [&](double factor) {
        const QString config = box.root() + "/autostart.cfg";
        QFile file(config);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("default_policy = allow\n");
        file.close();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("VBOXSIM_TOOL", "VBoxAutostart");
        env.insert("VBOXSIM_USER", "alice");
        env.insert("VBOXSIM_TIME_FACTOR", QString::number(factor));
        return runProcess(VBOXSIM_PATH, {"--stop", "-v", "--config", config}, env);
    };
    box.createVM("m");
    box.sim({"modifyvm", "m", "--autostop-type", "acpishutdown"});
    ASSERT_EQ(box.sim({"simguest", "m", "shutdown", "2"}).exitCode, 0);
    ASSERT_EQ(box.sim({"startvm", "m", "--type", "headless"}).exitCode, 0);
    QElapsedTimer timer;
    timer.start();
    const ProcessRun run = stop(0.1);
    EXPECT_EQ(run.exitCode, 0);
    // The factor compresses only the tool's looking, not the guest's 2 s shutdown time, so the
    // stop still takes at least about 2000 ms.
    EXPECT_GE(timer.elapsed(), 2000 - 20);
    EXPECT_EQ(info("m", "VMState"), "poweroff");
    EXPECT_FALSE(run.out.contains("within time")) << run.out.toStdString();

    // With "never", the guest ignores the button, so the tool gives up and the machine stays
    // running until TearDown powers it off.
    ASSERT_EQ(box.sim({"simguest", "m", "shutdown", "never"}).exitCode, 0);
    ASSERT_EQ(box.sim({"startvm", "m", "--type", "headless"}).exitCode, 0);
    const ProcessRun stubborn = stop(0.002); // five minutes of looking last 0.6 s
    EXPECT_TRUE(stubborn.out.contains("Machine 'm' did not power off via ACPI within time"))
        << stubborn.out.toStdString();
    EXPECT_EQ(info("m", "VMState"), "running");
}
