// SPDX-License-Identifier: GPL-3.0-or-later

// Reads VirtualBox's own output: the real dumps kept beside the repository
// (absent on a user's machine, then skipped) and the project's fixtures.
#include "VBoxTestRoot.h"

#include "vbox/VBoxManage.h"
#include "vbox/VMTables.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Sorting by name keeps the order of the loop, and so of any failure messages, the same on every
// run.
QStringList filesIn(const QString& folder, const QString& pattern) {
    QStringList paths;
    for (const QString& name : QDir(folder).entryList({pattern}, QDir::Files, QDir::Name))
        paths.append(folder + '/' + name);
    return paths;
}

// A key's value taken straight from the dump, as a reader of it would copy it.
QString valueOf(const QString& dump, const QString& key) {
    // The key is escaped so a '-' in "autostart-delay" matches literally. MultilineOption anchors
    // ^ and $ at each line, so "name" matches only a line starting "name=" and not
    // "storagecontrollername0=".
    const QRegularExpression line("^" + QRegularExpression::escape(key) + "=(.*)$",
                                  QRegularExpression::MultilineOption);
    // A missing key gives an empty string. A found value keeps its quotes, which is why the
    // callers strip '"' or compare against a quoted "on".
    return line.match(dump).captured(1);
}

// Feeds one showvminfo dump through the stubbed tool and checks each parsed field against its raw
// line: cfg keeps its quotes, state and stop type lose them, and delay must equal the value read
// as a number.
void expectReadAsWritten(const QString& path) {
    SCOPED_TRACE(path.toStdString());
    const QString dump = readFile(path);
    ASSERT_FALSE(dump.isEmpty());
    VBoxTestRoot box;
    ASSERT_TRUE(box.isValid());
    // The stub answers each "showvminfo" call with this dump, so the read needs no installed
    // VirtualBox.
    box.useStub({{"showvminfo", dump}});
    VMTables tables;
    // The machine as VirtualBox names it: a read confirms the name for the UUID.
    const QString name = settingsFilePath(valueOf(dump, "name"));
    tables.vm_uuids.insert(name, "6aa44e71-71c6-4e68-a61f-f69e133ecffa");
    // readVMInfo is asked about the name registered just above with a UUID.
    const auto record = tables.readVMInfo(loginName(), name, true);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->cfg, valueOf(dump, "CfgFile"));
    EXPECT_EQ(record->state, valueOf(dump, "VMState").remove('"'));
    EXPECT_EQ(record->autostart, valueOf(dump, "autostart-enabled") == "\"on\"");
    EXPECT_EQ(record->delay, valueOf(dump, "autostart-delay").toLongLong());
    EXPECT_EQ(record->stopType, valueOf(dump, "autostop-type").remove('"').toLower());
    // A returned record is not enough: the name must also be filed under the login user's
    // machines.
    EXPECT_TRUE(tables.m_user_vms.value(loginName()).contains(name)) << "read completely";
}

// The directory comes from VBOX_REAL_DUMPS_DIR at build time; each test below skips when it is
// absent.
const QString realDumps = QStringLiteral(VBOX_REAL_DUMPS_DIR);

} // namespace

TEST(RealVirtualBoxOutput, EveryMachineDumpReadsCompletely) {
    if (!QDir(realDumps).exists())
        GTEST_SKIP() << "no real VirtualBox output at " << realDumps.toStdString();
    const QStringList dumps = filesIn(realDumps, "showvminfo-*.txt");
    // A folder that exists but holds no matching dump fails instead of passing with nothing
    // checked.
    ASSERT_FALSE(dumps.isEmpty());
    for (const QString& path : dumps)
        expectReadAsWritten(path);
}

TEST(RealVirtualBoxOutput, EveryListYieldsItsMachines) {
    if (!QDir(realDumps).exists())
        GTEST_SKIP() << "no real VirtualBox output at " << realDumps.toStdString();
    const QStringList lists = filesIn(realDumps, "list-*.txt");
    ASSERT_FALSE(lists.isEmpty());
    // Matches a whole line "name" {uuid} with a 36-character lowercase UUID and no quote or line
    // break in the name. Names spanning lines are left out of this count.
    const QRegularExpression machineLine("^\"([^\"\\n]*)\" \\{([0-9a-f-]{36})\\}$",
                                         QRegularExpression::MultilineOption);
    for (const QString& path : lists) {
        SCOPED_TRACE(path.toStdString());
        const QString list = readFile(path);
        VBoxTestRoot box;
        ASSERT_TRUE(box.isValid());
        box.useStub({{"list", list}});
        VMTables tables;
        const QStringList names = tables.loadVMList(loginName());
        // Every well-formed line is one machine with its UUID.
        auto lines = machineLine.globalMatch(list);
        int wellFormed = 0;
        while (lines.hasNext()) {
            const auto line = lines.next();
            ++wellFormed;
            EXPECT_TRUE(names.contains(line.captured(1))) << line.captured(1).toStdString();
            EXPECT_EQ(tables.vm_uuids.value(line.captured(1)), line.captured(2));
        }
        // At least one line must be well formed, so a list read as nothing cannot pass.
        EXPECT_GT(wellFormed, 0);
        // The returned names must already be in case-insensitive order: re-sorting a copy must
        // leave it unchanged.
        QStringList resorted = names;
        sortNames(resorted, SortOrder::CaseInsensitive);
        EXPECT_EQ(names, resorted);
    }
}

TEST(RealVirtualBoxOutput, ANameSpanningTwoLinesIsListedWhole) {
    // Only this one file matters here, so the test skips when it alone is missing.
    const QString path = realDumps + "/list-3.txt";
    if (!QFile::exists(path))
        GTEST_SKIP() << "no real VirtualBox output at " << realDumps.toStdString();
    VBoxTestRoot box;
    ASSERT_TRUE(box.isValid());
    box.useStub({{"list", readFile(path)}});
    VMTables tables;
    // The name holding a line break comes back as one entry, bound to its UUID below.
    EXPECT_EQ(tables.loadVMList(loginName()),
              (QStringList{"<inaccessible>", "Carriage\nReturn", "Linux Microcore 4.7.1",
                           "Windows 8.1"}));
    EXPECT_EQ(tables.vm_uuids.value("Carriage\nReturn"), "27b4d095-ff5f-4ac4-bb9d-5f2c7861c3f3");
}

TEST(ProjectFixtures, AutostartOnWithDelayThirty) {
    const QString path = VBOX_FIXTURES_DIR "/showvminfo-autostart-on.txt";
    // Runs the generic check first, then pins the exact values this fixture holds.
    expectReadAsWritten(path);
    VBoxTestRoot box;
    ASSERT_TRUE(box.isValid());
    box.useStub({{"showvminfo", readFile(path)}});
    VMTables tables;
    tables.vm_uuids.insert("build server", "5d0e3c2a-8b7f-4d61-9a3e-2f4c6b1d7e90");
    const auto record = tables.readVMInfo(loginName(), "build server", true);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->autostart);
    EXPECT_EQ(record->delay, 30);
    // The config path keeps the quotes it has in the dump.
    EXPECT_EQ(record->cfg, "\"/srv/vms/build server/build server.vbox\"");
    EXPECT_EQ(record->state, "poweroff");
}

// The simulator prints the keys it shares with real VirtualBox in the same order.
TEST(SimulatedVirtualBoxOutput, KeysFollowTheRealOrder) {
    VBoxTestRoot box;
    ASSERT_TRUE(box.isValid());
    box.createVM("order");
    const QString simulated = box.sim({"showvminfo", "order", "--machinereadable"}).out;
    // A key is the text before the first '=' of a line, so a value containing '=' does not change
    // it. Lines without '=' are dropped.
    const auto keysOf = [](const QString& dump) {
        QStringList keys;
        for (const QString& line : dump.split('\n', Qt::SkipEmptyParts))
            if (line.contains('='))
                keys.append(line.left(line.indexOf('=')));
        return keys;
    };
    const QStringList simKeys = keysOf(simulated);
    const QStringList required{"name",
                               "groups",
                               "ostype",
                               "UUID",
                               "CfgFile",
                               "SnapFldr",
                               "LogFldr",
                               "hardwareuuid",
                               "memory",
                               "VMState",
                               "VMStateChangeTime",
                               "autostart-enabled",
                               "autostart-delay",
                               "defaultfrontend",
                               "storagecontrollername0"};
    // Each required key must come after the one before. A missing key has index -1, which fails
    // the check, since previous starts at -1 and only grows.
    qsizetype previous = -1;
    for (const QString& key : required) {
        const qsizetype at = simKeys.indexOf(key);
        EXPECT_GT(at, previous) << key.toStdString();
        previous = at;
    }
    const QString reference = realDumps + "/showvminfo-1.txt";
    if (!QFile::exists(reference))
        GTEST_SKIP() << "no real VirtualBox output to compare the order with";
    // shared keeps the common keys in the real order and simShared keeps them in the simulator's.
    // The two lists are equal only when the relative order matches.
    QStringList shared;
    const QStringList realKeys = keysOf(readFile(reference));
    for (const QString& key : realKeys)
        if (simKeys.contains(key))
            shared.append(key);
    QStringList simShared;
    for (const QString& key : simKeys)
        if (realKeys.contains(key))
            simShared.append(key);
    EXPECT_EQ(simShared, shared);
    // Requiring more than 60 common keys keeps the order check from passing on a small overlap.
    EXPECT_GT(shared.size(), 60);
}
