// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's guest properties against VirtualBox's VBoxManageGuestProp.cpp
// and the property store of Main (MachineImpl.cpp) and of the running VM
// (VBoxGuestPropSvc.cpp): output, messages and exit codes, what a stopped and
// a running machine accept, what outlives a power-off, and what "wait" sees.
#include "VBoxTestRoot.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

namespace {

class GuestProperties : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(box.isValid());
        uuid = box.createVM("m");
        ASSERT_FALSE(uuid.isEmpty());
    }

    ProcessRun gp(const QStringList& arguments) const {
        return box.sim(QStringList{"guestproperty"} + arguments);
    }
    // The listing without times or flags, the one form a test can compare whole.
    QString plain(const QStringList& extra = {}) const {
        return gp(QStringList{"enumerate", "m", "--no-timestamp", "--no-flags"} + extra).out;
    }

    VBoxTestRoot box;
    QString uuid;
};

const QString kError = "VBoxManage: error: ";

} // namespace

// Each command in order against one stopped machine "m": exit status, standard
// output, and the first line of standard error.
TEST_F(GuestProperties, CommandsAnswerAsVirtualBox) {
    struct Case {
        QStringList args;
        int exitCode;
        QString out;
        QString firstError; // empty: nothing on standard error
    };
    const QString longName = "/" + QString(63, 'x'); // 64 bytes and the terminator
    const Case cases[] = {
        {{"get", "m", "foo"}, 0, "No value set!\n", ""},
        {{"set", "m", "foo", "bar"}, 0, "", ""},
        {{"get", "m", "foo"}, 0, "Value: bar\n", ""},
        {{"get", "m", "foo", "-verbose", "x"}, 2, "", "Incorrect parameters"},
        {{"get", "m"}, 2, "", "Incorrect parameters"},
        {{"get", "nope", "foo"}, 1, "", "Could not find a registered machine named 'nope'"},
        {{"set", "m", "foo", "bar", "--flags"}, 2, "", "Incorrect parameters"},
        {{"set", "m", "foo", "bar", "--flags=RDONLYHOST"}, 2, "", "Incorrect parameters"},
        {{"set", "m", "foo", "bar", "--flagz", "RDONLYHOST"}, 2, "", "Incorrect parameters"},
        {{"set", "m"}, 2, "", "Incorrect parameters"},
        {{"set", "m", "t", "x", "--flags", "TRANSIENT"},
         1,
         "",
         "Properties with TRANSIENT or TRANSRESET flag cannot be set or modified if VM is not "
         "running"},
        {{"set", "m", "t", "x", "--flags", "TRANSRESET"},
         1,
         "",
         "Properties with TRANSIENT or TRANSRESET flag cannot be set or modified if VM is not "
         "running"},
        {{"set", "m", "t", "x", "--flags", "sticky"},
         1,
         "",
         "Invalid guest property flag values: 'sticky'"},
        {{"set", "m", "a*b", "x"}, 1, "", "VERR_INVALID_PARAMETER"},
        {{"set", "m", "a|b", "x"}, 1, "", "VERR_INVALID_PARAMETER"},
        {{"set", "m", longName, "x"}, 1, "", "VERR_INVALID_PARAMETER"},
        {{"set", "m", longName.chopped(1), "x"}, 0, "", ""},
        {{"set", "m", "big", QString(1024, 'v')}, 1, "", "VERR_TOO_MUCH_DATA"},
        {{"set", "m", "ro", "v", "-flags", " rdonlyhost ,"}, 0, "", ""},
        {{"set", "m", "ro", "w"}, 1, "", "The property 'ro' cannot be changed by the host"},
        {{"unset", "m", "ro"}, 1, "", "The property 'ro' cannot be changed by the host"},
        {{"get", "m", "ro"}, 0, "Value: v\n", ""},
        // With no value "set" removes the property.
        {{"set", "m", "foo"}, 0, "", ""},
        {{"get", "m", "foo"}, 0, "No value set!\n", ""},
        {{"delete", "m", "gone"}, 0, "", ""},
        {{"delete", "m"}, 2, "", "Incorrect parameters"},
        {{"enumerate"}, 2, "", "No VM name or UUID was specified"},
        {{"enumerate", "m", "--sorted"}, 2, "", "Unknown option: --sorted"},
        {{"enumerate", "nope"}, 1, "", "Could not find a registered machine named 'nope'"},
        {{"enumerate", "m", "none*"}, 0, "No properties found.\n", ""},
        {{"wait", "m"}, 2, "", "Incorrect parameters"},
        {{"wait", "m", "*", "--timeout"}, 2, "", "Incorrect parameters"},
        {{"wait", "m", "*", "--timeout", "-5"}, 2, "", "Incorrect parameters"},
        {{"wait", "m", "*", "--timeout=5"}, 2, "", "Incorrect parameters"},
        {{"wait", "m", "*", "--timeout", "100"},
         0,
         "",
         "Time out or interruption while waiting for a notification."},
        {{"wait", "m", "*", "-timeout", "100", "--fail-on-timeout"},
         2,
         "",
         "Time out or interruption while waiting for a notification."},
        // The machine is looked up before the options are read; not finding it
        // is then a syntax error.
        {{"wait", "nope", "*", "--timeout", "100"},
         2,
         "",
         "Could not find a registered machine named 'nope'"},
        {{}, 2, "", "No subcommand specified"},
        {{"list", "m"}, 2, "", "Unknown subcommand: list"},
    };
    for (const Case& c : cases) {
        const ProcessRun run = gp(c.args);
        const std::string what = c.args.join(' ').left(80).toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << what;
        EXPECT_EQ(run.out, c.out) << what;
        if (c.firstError.isEmpty())
            EXPECT_EQ(run.err, "") << what;
        else
            EXPECT_EQ(run.err.section('\n', 0, 0), kError + c.firstError) << what;
    }
    // A failed machine call names the call as VirtualBox's CHECK_ERROR does.
    const ProcessRun refused = gp({"set", "m", "ro", "w"});
    EXPECT_EQ(refused.err.section('\n', 1),
              kError +
                  "Details: code E_ACCESSDENIED (0x80070005), component SessionMachine, "
                  "interface IMachine, callee nsISupports\n" +
                  kError +
                  "Context: \"SetGuestPropertyValue(Bstr(pszName).raw(), Bstr(pszValue).raw())\" "
                  "at line 151 of file VBoxManageGuestProp.cpp\n");
    const ProcessRun verbose = gp({"get", uuid, "ro", "--verbose"});
    EXPECT_TRUE(QRegularExpression("^Value: v\nTimestamp: \\d{19}\nFlags: RDONLYHOST\n$")
                    .match(verbose.out)
                    .hasMatch())
        << verbose.out.toStdString();
}

TEST_F(GuestProperties, EnumerateFormatsAsVirtualBox7) {
    for (const QStringList& set :
         {QStringList{"zeta", "last"}, QStringList{"alpha", "first value"},
          QStringList{"/a/b", "x", "--flags", "RDONLYGUEST,rdonlyhost"}, QStringList{"empty", ""}})
        ASSERT_EQ(gp(QStringList{"set", "m"} + set).exitCode, 0);
    // Sorted by name, names padded to the longest, values quoted; an empty
    // value is no property.
    EXPECT_EQ(plain(), "/a/b  = 'x'\n"
                       "alpha = 'first value'\n"
                       "zeta  = 'last'\n");
    // Flags without times: padded to name + value + 6 columns (at least one
    // blank), then a blank; both read-only flags are READONLY.
    EXPECT_EQ(gp({"enumerate", "m", "--no-timestamp", "/a/b"}).out, "/a/b = 'x'  READONLY\n");
    const QString full = gp({"enumerate", "m"}).out;
    EXPECT_TRUE(QRegularExpression("^/a/b  = 'x'" + QString(11, ' ') +
                                   "@ \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z "
                                   "READONLY\n")
                    .match(full)
                    .hasMatch())
        << full.toStdString();
    const QString relative = gp({"enumerate", "m", "--relative", "--no-flags", "zeta"}).out;
    EXPECT_TRUE(QRegularExpression("^zeta = 'last' @ PT(\\d+M)?\\d+(\\.\\d{3})?S\n$")
                    .match(relative)
                    .hasMatch())
        << relative.toStdString();
    const QString old = gp({"enumerate", "m", "--old-format", "--patterns", "/a/*"}).out;
    EXPECT_TRUE(QRegularExpression("^Name: /a/b, value: x, timestamp: \\d{19}, flags: READONLY\n$")
                    .match(old)
                    .hasMatch())
        << old.toStdString();
    // '*', '?' and '|' as RTStrSimplePatternMultiMatch reads them, case
    // sensitive; several patterns are joined with commas, so they only match
    // a name holding the comma.
    EXPECT_EQ(plain({"?eta|al*"}), "alpha = 'first value'\nzeta  = 'last'\n");
    EXPECT_EQ(plain({"ZETA"}), "No properties found.\n");
    EXPECT_EQ(plain({"zeta", "alpha"}), "No properties found.\n");
    ASSERT_EQ(gp({"set", "m", "zeta,alpha", "1"}).exitCode, 0);
    EXPECT_EQ(plain({"zeta", "alpha"}), "zeta,alpha = '1'\n");
}

// A stopped machine's properties are its settings; a running machine's are
// the VM's, which takes transient ones. A power-off or an abort drops those
// (TRANSIENT and TRANSRESET), a save keeps them; the rest outlives both.
TEST_F(GuestProperties, TransientPropertiesGoWithThePowerOff) {
    ASSERT_EQ(gp({"set", "m", "kept", "1"}).exitCode, 0);
    for (const char* stop : {"poweroff", "aborted", "saved"}) {
        ASSERT_EQ(box.sim({"simstate", "m", "running"}).exitCode, 0);
        ASSERT_EQ(gp({"set", "m", "t", "x", "--flags", "TRANSIENT"}).exitCode, 0);
        ASSERT_EQ(gp({"set", "m", "r", "y", "--flags", "transreset"}).exitCode, 0);
        EXPECT_EQ(gp({"enumerate", "m", "--no-timestamp", "r"}).out,
                  "r = 'y'  TRANSIENT, TRANSRESET\n");
        ASSERT_EQ(box.sim({"simstate", "m", stop}).exitCode, 0);
        const bool saved = QString(stop) == "saved";
        EXPECT_EQ(plain(), saved ? "kept = '1'\nr    = 'y'\nt    = 'x'\n" : "kept = '1'\n") << stop;
    }
}

// "wait" sees changes made after it started, of its machine, whose names match;
// it prints the change and exits 0.
TEST_F(GuestProperties, WaitSeesTheNextMatchingChange) {
    const QString other = box.createVM("other");
    ASSERT_EQ(gp({"set", "m", "ready", "before"}).exitCode, 0);
    const auto waitFor = [&](const QStringList& args, const std::function<void(int)>& change) {
        QProcess waiter;
        waiter.start(VBOXSIM_PATH, QStringList{"guestproperty", "wait", "m"} + args);
        EXPECT_TRUE(waiter.waitForStarted());
        // It cannot say when it listens: change again until it has seen one.
        QDeadlineTimer deadline(60000);
        for (int round = 0; !waiter.waitForFinished(100) && !deadline.hasExpired(); ++round)
            change(round);
        if (waiter.state() != QProcess::NotRunning) {
            waiter.kill();
            waiter.waitForFinished();
        }
        EXPECT_EQ(waiter.exitCode(), 0);
        return QString::fromUtf8(waiter.readAllStandardOutput());
    };
    // Neither another machine's change nor another name's wakes it.
    const QString seen = waitFor({"re?dy|other*"}, [&](int round) {
        gp({"set", other, "ready", "no"});
        gp({"set", "m", "unready", "no"});
        if (round > 2)
            gp({"set", "m", "ready", QString("now %1").arg(round)});
    });
    EXPECT_TRUE(
        QRegularExpression("^Name: ready, value: now \\d+, flags: \n$").match(seen).hasMatch())
        << seen.toStdString();
    const QString flagged = waitFor({"*", "--timeout", "60000"}, [&](int round) {
        gp({"set", "m", "f", QString::number(round), "--flags", "RDONLYGUEST"});
    });
    // VBoxSVC passes the flags of a stopped machine's change as they were given.
    EXPECT_TRUE(QRegularExpression("^Name: f, value: \\d+, flags: RDONLYGUEST\n$")
                    .match(flagged)
                    .hasMatch())
        << flagged.toStdString();
    const QString deleted = waitFor({"ready"}, [&](int) { gp({"unset", "m", "ready"}); });
    EXPECT_EQ(deleted, "Property ready was deleted\n");
}

// A running machine's property service refuses with its IPRT status, passed on
// by the Console.
TEST_F(GuestProperties, RunningMachineRefusesThroughItsPropertyService) {
    ASSERT_EQ(box.sim({"simstate", "m", "running"}).exitCode, 0);
    ASSERT_EQ(gp({"set", "m", "ro", "v", "--flags", "RDONLYHOST"}).exitCode, 0);
    const ProcessRun denied = gp({"set", "m", "ro", "w"});
    EXPECT_EQ(denied.exitCode, 1);
    EXPECT_EQ(denied.err.section('\n', 0, 1),
              kError +
                  "The VBoxGuestPropSvc service call failed with the error "
                  "VERR_PERMISSION_DENIED\n" +
                  kError +
                  "Details: code VBOX_E_IPRT_ERROR (0x80bb0005), component ConsoleWrap, "
                  "interface IConsole, callee nsISupports");
    const ProcessRun bad = gp({"set", "m", "x", "y", "--flags", "sticky"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.startsWith(
        kError + "The VBoxGuestPropSvc service call failed with the error VERR_PARSE_ERROR\n"));
    EXPECT_EQ(gp({"get", "m", "ro"}).out, "Value: v\n");
}
