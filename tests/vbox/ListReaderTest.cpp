#include "VBoxTestRoot.h"

#include "vbox/VBoxManage.h"
#include "vbox/VMTables.h"

#include <gtest/gtest.h>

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

    EXPECT_EQ(names, (QStringList{"  padded  ", "after", "ann", "ann", "Beta", "Carriage\nReturn",
                                  "say \"hi\" now", "Web", "web", "Zed"}));
    const QMap<QString, QString> expected{
        {"Web", "11111111-1111-4111-8111-111111111111"},
        {"web", "22222222-2222-4222-8222-222222222222"},
        {"Zed", "33333333-3333-4333-8333-333333333333"},
        {"ann", "66666666-6666-4666-8666-666666666666"}, // the later line wins
        {"Beta", "55555555-5555-4555-8555-555555555555"},
        {"say \"hi\" now", "77777777-7777-4777-8777-777777777777"},   // quotes inside the name
        {"Carriage\nReturn", "99999999-9999-4999-8999-999999999999"}, // a line break too
        {"after", "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"},
        {"  padded  ", "88888888-8888-4888-8888-888888888888"},
    };
    EXPECT_EQ(tables.vm_uuids, expected);
    ASSERT_EQ(box.stubCalls().size(), 1);
    EXPECT_EQ(box.stubCalls().first(), (QStringList{"list", "-s", "vms"}));
}

TEST(LoadVMList, FailedOrEmptyListingsLeaveNoMachines) {
    const QList<QPair<const char*, QString>> outputs = {
        {"no output", ""},
        {"only newlines", "\n\n"},
        {"only a warning", "WARNING: The vboxdrv kernel module is not loaded.\n"},
        {"a name without a UUID", "\"lonely\"\n"},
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

TEST(LoadVMList, NoTrailingNewlineNeeded) {
    VBoxTestRoot box;
    ASSERT_TRUE(box.isValid());
    box.useStub({{"list", "\"a\" {1}\n\"b\" {2}"}});
    VMTables tables;
    EXPECT_EQ(tables.loadVMList(loginName()), (QStringList{"a", "b"}));
    EXPECT_EQ(tables.vm_uuids.value("b"), "2");
}
