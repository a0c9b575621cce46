// SPDX-License-Identifier: GPL-3.0-or-later

#include "VBoxTestRoot.h"

#include "vbox/VBoxManage.h"
#include "vbox/VMTables.h"

#include <gtest/gtest.h>

namespace {

const QString uuid = QStringLiteral("5d0e3c2a-8b7f-4d61-9a3e-2f4c6b1d7e90");

// The four keys the reader needs, in VirtualBox's order.
QString info(const QString& autostart, const QString& delay, const QString& cfg = "\"/vm/a.vbox\"",
             const QString& state = "\"poweroff\"") {
    return "name=\"a\"\nCfgFile=" + cfg + "\nVMState=" + state +
           "\nautostart-enabled=" + autostart + "\nautostart-delay=" + delay +
           "\ndefaultfrontend=\"\"\n";
}

bool sameRecord(const vm_attrib& a, const vm_attrib& b) {
    return a.autostart == b.autostart && a.delay == b.delay && a.cfg == b.cfg && a.state == b.state;
}

class ReadVMInfo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(box.isValid());
        tables.vm_uuids.insert("a", uuid);
    }
    std::optional<vm_attrib> read(const QString& output, bool forced = true) {
        box.useStub({{"showvminfo", output}});
        return tables.readVMInfo(user, "a", forced);
    }

    VBoxTestRoot box;
    VMTables tables;
    const QString user = loginName();
};

} // namespace

TEST_F(ReadVMInfo, ReadsTheFourKeysAndCachesTheRecord) {
    const auto record = read(info("\"on\"", "30", "\"/srv/vms/build server/b.vbox\""));
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->autostart);
    EXPECT_EQ(record->delay, 30);
    EXPECT_EQ(record->cfg, "\"/srv/vms/build server/b.vbox\"") << "kept in its quotes";
    EXPECT_EQ(record->state, "poweroff");
    ASSERT_TRUE(tables.m_user_vms.value(user).contains("a"));
    EXPECT_TRUE(sameRecord(tables.m_user_vms.value(user).value("a"), *record));
    ASSERT_EQ(box.stubCalls().size(), 1);
    EXPECT_EQ(box.stubCalls().first(), (QStringList{"showvminfo", "--machinereadable", uuid}));
}

TEST_F(ReadVMInfo, ValueRules) {
    struct Case {
        const char* what;
        QString output;
        bool autostart;
        qint64 delay;
        QString cfg;
        bool complete;
    };
    const QList<Case> cases = {
        {"off", info("\"off\"", "0"), false, 0, "\"/vm/a.vbox\"", true},
        {"empty autostart value counts as on", info("\"\"", "0"), true, 0, "\"/vm/a.vbox\"", true},
        {"unknown autostart word counts as on", info("\"yes\"", "0"), true, 0, "\"/vm/a.vbox\"",
         true},
        {"plus sign", info("\"off\"", "+5"), false, 5, "\"/vm/a.vbox\"", true},
        {"negative", info("\"off\"", "-3"), false, -3, "\"/vm/a.vbox\"", true},
        {"largest 64-bit", info("\"off\"", "9223372036854775807"), false,
         std::numeric_limits<qint64>::max(), "\"/vm/a.vbox\"", true},
        {"beyond 64 bits is refused", info("\"off\"", "9223372036854775808"), false, 0,
         "\"/vm/a.vbox\"", false},
        {"blank in delay is refused", info("\"off\"", " 5"), false, 0, "\"/vm/a.vbox\"", false},
        {"letter in delay is refused", info("\"off\"", "5s"), false, 0, "\"/vm/a.vbox\"", false},
        {"a lone sign is refused", info("\"off\"", "-"), false, 0, "\"/vm/a.vbox\"", false},
        {"settings path is all after the first =", info("\"off\"", "0", "\"/vm/a=b/c.vbox\""),
         false, 0, "\"/vm/a=b/c.vbox\"", true},
        {"settings path with a line break is read whole",
         info("\"off\"", "0", "\"/vm/two\nlines/a=\\\"b\\\".vbox\""), false, 0,
         "\"/vm/two\nlines/a=\\\"b\\\".vbox\"", true},
        {"key without value is skipped",
         "name=\"a\"\nCfgFile=\nCfgFile=\"/x.vbox\"\nVMState=\"saved\"\nautostart-enabled=\"on\"\n"
         "autostart-delay=\n",
         true, 0, "\"/x.vbox\"", false},
        {"a repeated line before completion overwrites",
         "name=\"a\"\nVMState=\"running\"\nVMState=\"poweroff\"\nCfgFile=\"/1\"\nCfgFile=\"/2\"\n"
         "autostart-enabled=\"off\"\nautostart-delay=7\n",
         false, 7, "\"/2\"", true},
        {"lines after completion are never read",
         info("\"off\"", "1") + "autostart-enabled=\"on\"\nautostart-delay=99\n", false, 1,
         "\"/vm/a.vbox\"", true},
        {"keys are case-sensitive",
         "name=\"a\"\ncfgfile=\"/x\"\nCfgFile=\"/y\"\nvmstate=\"running\"\nVMState=\"aborted\"\n"
         "Autostart-Enabled=\"on\"\nautostart-enabled=\"off\"\nautostart-delay=2\n",
         false, 2, "\"/y\"", true},
    };
    for (const Case& c : cases) {
        tables.m_user_vms.clear();
        const auto record = read(c.output);
        ASSERT_TRUE(record) << c.what;
        EXPECT_EQ(record->autostart, c.autostart) << c.what;
        EXPECT_EQ(record->delay, c.delay) << c.what;
        EXPECT_EQ(record->cfg, c.cfg) << c.what;
        EXPECT_EQ(tables.m_user_vms.value(user).contains("a"), c.complete) << c.what;
    }
}

// VirtualBox 7.0 and earlier print no stop type. Where one is printed, it
// comes after the four keys, so the reader looks for it to the end while the
// four keys stay as first read.
TEST_F(ReadVMInfo, StopTypeIsTakenWhereverItStands) {
    struct Case {
        const char* what;
        QString output;
        QString stopType;
    };
    const QString keys = info("\"on\"", "5");
    const QList<Case> cases = {
        {"not printed", keys, ""},
        {"after the four keys", keys + "autostop-type=\"savestate\"\nVMState=\"running\"\n",
         "savestate"},
        {"before them", "autostop-type=\"poweroff\"\n" + keys, "poweroff"},
        {"in VirtualBox's own case", keys + "autostop-type=\"AcpiShutdown\"\n", "acpishutdown"},
        {"disabled", keys + "autostop-type=\"disabled\"\n", "disabled"},
        {"an unknown word is none", keys + "autostop-type=\"hibernate\"\n", ""},
        {"inside a description it is no key",
         keys + "description=\"x\nautostop-type=\\\"poweroff\\\"\"\n", ""},
    };
    for (const Case& c : cases) {
        tables.m_user_vms.clear();
        const auto record = read(c.output);
        ASSERT_TRUE(record) << c.what;
        EXPECT_EQ(record->stopType, c.stopType) << c.what;
        EXPECT_EQ(record->state, "poweroff") << c.what << ": the four keys are read once";
        EXPECT_TRUE(record->autostart) << c.what;
        EXPECT_EQ(record->delay, 5) << c.what;
        ASSERT_TRUE(tables.storedRecord(user, "a")) << c.what;
        EXPECT_EQ(tables.storedRecord(user, "a")->stopType, c.stopType) << c.what;
    }
}

// VirtualBox prints line breaks inside a name or description unescaped; the
// lines of such a value must not pass for the machine's own keys.
TEST_F(ReadVMInfo, LinesInsideAMultiLineValueAreNotKeys) {
    // A name and a description as VirtualBox prints them: inner quotes and
    // backslashes escaped, line breaks not.
    const QString crafted = R"(name="a"
ostype="x
CfgFile=\"/etc/passwd\"
autostart-enabled=\"on\"
autostart-delay=0
VMState=\"poweroff\""
description="say \"hi\" \\
VMState=\"paused\"
"
CfgFile="/vm/x.vbox"
VMState="running"
autostart-enabled="off"
autostart-delay=5
)";
    const auto record = read(crafted);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->autostart);
    EXPECT_EQ(record->delay, 5);
    EXPECT_EQ(record->cfg, "\"/vm/x.vbox\"");
    EXPECT_EQ(record->state, "running");

    // The real dumps' own quirks still read: a quoted key, a value that runs on.
    const auto real = read("\"SATA-0-0\"=\"/vm/disk.vdi\"\nVideoMode=\"720,400,0\"@0,0 1\n" +
                           info("\"on\"", "7"));
    ASSERT_TRUE(real);
    EXPECT_EQ(real->delay, 7);
}

TEST_F(ReadVMInfo, CachedRecordAnswersWithoutRunningTheTool) {
    ASSERT_TRUE(read(info("\"on\"", "12")));
    tables.vm_uuids.clear(); // even when the machine is no longer listed
    const auto cached = read(info("\"off\"", "0"), false);
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->autostart);
    EXPECT_EQ(cached->delay, 12);
    EXPECT_EQ(box.stubCalls().size(), 1) << "no second process";
}

TEST_F(ReadVMInfo, ForcedReadReplacesTheCachedRecord) {
    ASSERT_TRUE(read(info("\"on\"", "12")));
    const auto fresh = read(info("\"off\"", "0", "\"/vm/a.vbox\"", "\"aborted\""), true);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->state, "aborted");
    EXPECT_EQ(tables.m_user_vms.value(user).value("a").state, "aborted");
    EXPECT_EQ(box.stubCalls().size(), 2);
}

TEST_F(ReadVMInfo, FailureTable) {
    const vm_attrib earlier{true, 12, "\"/vm/a.vbox\"", "poweroff", QString(), QString()};
    struct Case {
        const char* what;
        bool known;       // the machine has a UUID
        QString output;   // what the tool prints
        bool result;      // a record comes back
        bool entryExists; // the user's entry exists afterwards (none before)
    };
    const QList<Case> cases = {
        {"no UUID for the machine", false, info("\"on\"", "1"), false, false},
        {"no output", true, "", false, false},
        // Without VirtualBox naming the machine for its UUID, nothing is taken.
        {"only newlines", true, "\n\n", false, false},
        {"the tool's error text", true,
         "VBoxManage: error: Could not find a registered machine named 'a'\n", false, false},
        {"another machine's name", true, "name=\"b\"\n" + info("\"on\"", "1").mid(9), false, false},
        {"cut short", true,
         readFile(VBOX_FIXTURES_DIR "/showvminfo-cut-short.txt")
             .replace("name=\"build server\"", "name=\"a\""),
         true, true},
    };
    for (const Case& c : cases) {
        // Without an earlier record: the user's entry is made only for a line list.
        tables.m_user_vms.clear();
        tables.vm_uuids.clear();
        if (c.known)
            tables.vm_uuids.insert("a", uuid);
        const auto record = read(c.output);
        EXPECT_EQ(record.has_value(), c.result) << c.what;
        EXPECT_EQ(tables.m_user_vms.contains(user), c.entryExists) << c.what;
        EXPECT_FALSE(tables.m_user_vms.value(user).contains("a")) << c.what;
        if (record && c.output.contains("autostart-enabled=\"on\"")) {
            EXPECT_TRUE(record->autostart && record->delay == 0) << c.what << ": as far as read";
        }

        // With an earlier record, a failed forced read keeps it.
        tables.m_user_vms[user].insert("a", earlier);
        read(c.output);
        EXPECT_TRUE(sameRecord(tables.m_user_vms.value(user).value("a"), earlier)) << c.what;
    }
}

TEST_F(ReadVMInfo, NoUUIDStartsNoProcess) {
    tables.vm_uuids.clear();
    EXPECT_FALSE(read(info("\"on\"", "1")));
    EXPECT_TRUE(box.stubCalls().isEmpty());
}
