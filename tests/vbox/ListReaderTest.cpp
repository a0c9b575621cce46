// SPDX-License-Identifier: GPL-3.0-or-later

#include "VBoxTestRoot.h"

#include "vbox/VBoxManage.h"
#include "vbox/VMTables.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

QString fixture(const QString& name) {
    return readFile(QStringLiteral(VBOX_FIXTURES_DIR "/") + name);
}

} // namespace

TEST(LoadVMList, ReadsEveryKindOfLine) {
    VBoxTestRoot box;
    ASSERT_TRUE(box.isValid());
    box.useStub({{"list", fixture("list-tricky.txt")}});
    VMTables tables;
    const QStringList names = tables.loadVMList(loginName());

    // Lines that start no entry continue the one before them. Where that makes
    // an entry that could also be read as several (a line inside it ends like
    // an entry, or the next starts like one), the row is shown but bound to no
    // UUID rather than guessed.
    const QString warned = "ann\" {66666666-6666-4666-8666-666666666666}\n"
                           "WARNING: The vboxdrv kernel module is not loaded.\n\n"
                           "\"say \"hi\" now";
    const QString stray = "stray opening quote\n\"after";
    EXPECT_EQ(names, (QStringList{"  padded  ", "ann", warned, "Beta", "Carriage\nReturn", stray,
                                  "Web", "web", "Zed"}));
    const QMap<QString, QString> expected{
        {"Web", "11111111-1111-4111-8111-111111111111"},
        {"web", "22222222-2222-4222-8222-222222222222"},
        {"Zed", "33333333-3333-4333-8333-333333333333"},
        {"ann", "44444444-4444-4444-8444-444444444444"},
        {"Beta", "55555555-5555-4555-8555-555555555555"},
        {"Carriage\nReturn", "99999999-9999-4999-8999-999999999999"}, // a line break inside
        {"  padded  ", "88888888-8888-4888-8888-888888888888"},
    };
    EXPECT_EQ(tables.vm_uuids, expected);
    EXPECT_EQ(tables.m_unreadable_names, (QSet<QString>{warned, stray}));
    ASSERT_EQ(box.stubCalls().size(), 1);
    EXPECT_EQ(box.stubCalls().first(), (QStringList{"list", "-s", "vms"}));
}

TEST(LoadVMList, FailedOrEmptyListingsLeaveNoMachines) {
    const QList<QPair<const char*, QString>> outputs = {
        {"no output", ""},
        {"only newlines", "\n\n"},
        {"only a warning", "WARNING: The vboxdrv kernel module is not loaded.\n"},
    };
    for (const auto& [what, output] : outputs) {
        VBoxTestRoot box;
        ASSERT_TRUE(box.isValid());
        box.useStub({{"list", output}});
        VMTables tables;
        tables.vm_uuids.insert("stale", "00000000-0000-4000-8000-000000000000");
        EXPECT_TRUE(tables.loadVMList(loginName()).isEmpty()) << what;
        EXPECT_TRUE(tables.vm_uuids.isEmpty()) << what << ": UUIDs known before are gone";
    }
}

TEST(LoadVMList, AnEntryCutShortIsShownButBoundToNothing) {
    VBoxTestRoot box;
    ASSERT_TRUE(box.isValid());
    box.useStub({{"list", "\"lonely\"\n\"ok\" {1}\n\"cut"}});
    VMTables tables;
    // "lonely" has no UUID of its own, so the next line continues it: one
    // entry that could be read as two.
    EXPECT_EQ(tables.loadVMList(loginName()), (QStringList{"cut", "lonely\"\n\"ok"}));
    EXPECT_TRUE(tables.vm_uuids.isEmpty());
    EXPECT_EQ(tables.m_unreadable_names, (QSet<QString>{"cut", "lonely\"\n\"ok"}));
}

// A name may forge a listing line of its own: `decoy" {UUID}` and a line break
// make it look like a machine "decoy" with another machine's UUID.
TEST(LoadVMList, AUuidClaimedTwiceIsBoundToNoName) {
    VBoxTestRoot box;
    ASSERT_TRUE(box.isValid());
    const QString victim = "11111111-1111-4111-8111-111111111111";
    box.useStub(
        {{"list", "\"Victim\" {" + victim + "}\n\"decoy\" {" + victim +
                      "}\n\"decoy\" {22222222-2222-4222-8222-222222222222}\n\"Other\" {3}\n"}});
    VMTables tables;
    EXPECT_EQ(tables.loadVMList(loginName()), (QStringList{"decoy", "decoy", "Other", "Victim"}));
    EXPECT_FALSE(tables.vm_uuids.contains("Victim"));
    EXPECT_NE(tables.vm_uuids.value("decoy"), victim);
    EXPECT_EQ(tables.vm_uuids.value("Other"), "3");
    EXPECT_TRUE(tables.m_unreadable_names.contains("Victim"));
    EXPECT_TRUE(tables.m_unreadable_names.contains("decoy"));
}

TEST(LoadVMList, NoTrailingNewlineNeeded) {
    VBoxTestRoot box;
    ASSERT_TRUE(box.isValid());
    box.useStub({{"list", "\"a\" {1}\n\"b\" {2}"}});
    VMTables tables;
    EXPECT_EQ(tables.loadVMList(loginName()), (QStringList{"a", "b"}));
    EXPECT_EQ(tables.vm_uuids.value("b"), "2");
}

// Two machines may share a name; each keeps its own UUID, in list order, and
// an entry bound to nothing has none.
TEST(LoadVMList, MachinesOfOneNameKeepTheirOwnUuids) {
    VBoxTestRoot box;
    ASSERT_TRUE(box.isValid());
    box.useStub({{"list", "\"twin\" {2}\n\"Alpha\" {1}\n\"twin\" {3}\n\"cut"}});
    const VMTables::Listing listing = VMTables::listVMs(loginName());
    ASSERT_TRUE(listing.error.isEmpty());
    QStringList seen;
    for (const auto& [name, uuid] : listing.sortedMachines())
        seen << name + '=' + uuid;
    EXPECT_EQ(seen, (QStringList{"Alpha=1", "cut=", "twin=2", "twin=3"}));

    // The tables a window works on bind such a name to neither machine.
    VMTables tables;
    EXPECT_EQ(tables.loadVMList(loginName()), (QStringList{"Alpha", "cut", "twin", "twin"}));
    EXPECT_EQ(tables.vm_uuids, (QMap<QString, QString>{{"Alpha", "1"}}));
    EXPECT_EQ(tables.m_unreadable_names, (QSet<QString>{"cut", "twin"}));
    EXPECT_EQ(tables.m_shared_names, (QMap<QString, QStringList>{{"twin", {"2", "3"}}}));
}

// A name of many lines is read in time linear in its size: the listing is
// parsed after the tool answered, outside its time limit. Measured as this
// thread's CPU time (the tool's own run is another process). A linear parse
// of 1 MB takes well under a second, a quadratic one minutes; the bound sits
// far from both, so a loaded or throttled machine does not make it flaky.
TEST(LoadVMList, NameOfManyLinesIsReadInLinearTime) {
    struct Case {
        const char* what;
        QString line; // repeated to make up the name's inner lines
    };
    const Case cases[] = {
        {"plain lines", "x"},
        {"lines opening with a quote", "\"x"},
        {"lines almost closing an entry", "\" {1"},
        {"empty lines", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VBoxTestRoot box;
        ASSERT_TRUE(box.isValid());
        QString name = "start";
        while (name.size() < 1024 * 1024)
            name += '\n' + c.line;
        box.useStub({{"list", "\"" + name +
                                  "\" {77777777-7777-4777-8777-777777777777}\n"
                                  "\"after\" {88888888-8888-4888-8888-888888888888}\n"}});
        timespec before{}, after{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        const VMTables::Listing listing = VMTables::listVMs(loginName());
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        const double seconds =
            double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
        EXPECT_LT(seconds, 30.0);
        ASSERT_TRUE(listing.error.isEmpty()) << listing.error.toStdString();
        ASSERT_EQ(listing.names.size(), 2);
        EXPECT_EQ(listing.names.first(), name);
        EXPECT_EQ(listing.names.last(), "after");
        EXPECT_EQ(listing.uuids.value("after"), "88888888-8888-4888-8888-888888888888");
    }
}
