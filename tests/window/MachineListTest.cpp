// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowFixture.h"

// The machine table: its rows, its search and the selection across them.

TEST_F(WindowTest, TableCellsShowTheListedNames) {
    sandbox.createVM(me, "alpha");
    sandbox.createVM(me, "beta");
    load();
    EXPECT_EQ(controller->machineList().numberOfRows(), 2);
    EXPECT_EQ(controller->machineList().viewForRow(1), "beta");
    EXPECT_FALSE(controller->machineList().viewForRow(2));
    EXPECT_FALSE(controller->machineList().viewForRow(-1));
}

TEST_F(WindowTest, SearchFilterMatchesCaseInsensitiveSubstrings) {
    const QString cafeComposed = QString::fromUtf8("Caf\xC3\xA9 VM");
    const QString cafeDecomposed = QString::fromUtf8("cafe\xCC\x81");
    for (const QString& name :
         {QStringLiteral("Windows 10"), QStringLiteral("my-win-box"), QStringLiteral("W-i-n"),
          QStringLiteral("my win box"), cafeComposed})
        sandbox.createVM(me, name);
    load();
    const QStringList all = controller->model().m_unfiltered_vm_list;
    ASSERT_EQ(all.size(), 5);

    const struct {
        QString search;
        QStringList rows;
    } cases[] = {
        {"", all},
        {"WIN", {"my win box", "my-win-box", "Windows 10"}},
        {"win ", {"my win box"}},
        {" win", {"my win box"}},
        {"-i-", {"W-i-n"}},
        {cafeDecomposed, {cafeComposed}},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        views.search.text = c.search;
        controller->machineList().changedSearchFilter();
        settle();
        EXPECT_EQ(views.vms.rows, c.rows);
        EXPECT_EQ(controller->model().m_vm_list, c.rows);
    }
}

// The table keeps a row index across a reload; the details box and Save must
// follow the machine, never the index.
class FilterSelectionTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        sandbox.createVM(me, "a-one");
        sandbox.createVM(me, "b-two");
        sandbox.createVM(me, "c-one");
        load();
    }
    void search(const QString& text) {
        views.search.text = text;
        controller->machineList().changedSearchFilter();
        settle();
    }
};

TEST_F(FilterSelectionTest, FilteredOutMachineLeavesNoDetailsOverAnotherRow) {
    select("b-two");
    views.startAtBoot.value = true; // pending edit on b-two
    search("one");
    ASSERT_NE(views.window.lastAlert(), nullptr); // it would hide b-two: asked first
    views.window.lastAlert()->press("Discard");
    settle();
    // Row 1 now holds c-one; b-two's details must not stay over it.
    EXPECT_EQ(views.vms.selectedRow(), -1);
    EXPECT_FALSE(views.makeSelection.hidden);
    EXPECT_TRUE(views.vmControls.hidden);
    save();
    EXPECT_EQ(sandbox.vmInfo(me, "c-one").value("autostart-enabled"), "\"off\"");
    EXPECT_EQ(sandbox.vmInfo(me, "b-two").value("autostart-enabled"), "\"off\"");

    // Even if a table moved the index onto another machine by itself, Save
    // writes nothing there.
    search("");
    select("b-two");
    views.startAtBoot.value = true;
    views.vms.forceSelectedRow(2);
    save();
    EXPECT_EQ(sandbox.vmInfo(me, "c-one").value("autostart-enabled"), "\"off\"");
}

TEST_F(FilterSelectionTest, StillListedMachineStaysSelectedWithItsEdit) {
    select("c-one");
    views.startAtBoot.value = true;
    search("one");
    EXPECT_EQ(views.vms.selectedRow(), 1);
    EXPECT_EQ(views.selectedVM.text, "c-one");
    EXPECT_TRUE(views.startAtBoot.value); // the edit survives the filter
    save();
    EXPECT_EQ(sandbox.vmInfo(me, "c-one").value("autostart-enabled"), "\"on\"");
    EXPECT_EQ(sandbox.vmInfo(me, "a-one").value("autostart-enabled"), "\"off\"");

    search("");
    EXPECT_EQ(views.vms.selectedRow(), 2);
    EXPECT_EQ(views.selectedVM.text, "c-one");
}
