// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowFixture.h"

// Machine names and paths are outside text: a bidirectional override or a line
// break shows as an escape wherever the window shows it (a reversed name, a
// forged line), while the machine is still read and written by its own name.
class HostileNameTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        sandbox.createVM(me, bidi);
        sandbox.createVM(me, broken);
        load();
    }
    const QString bidi = QStringLiteral(u"Bidi \u202eevil");
    const QString broken = QStringLiteral("Two\nlines");
    const QString bidiShown = QStringLiteral("Bidi \\u{202e}evil");
    const QString brokenShown = QStringLiteral("Two\\x0alines");
};

TEST_F(HostileNameTest, NamesAndPathsShowTheirControlsAsEscapes) {
    EXPECT_EQ(views.vms.rows, (QStringList{bidiShown, brokenShown}));
    const struct { QString raw, shown; } machines[] = {{bidi, bidiShown}, {broken, brokenShown}};
    for (const auto& machine : machines) {
        select(machine.shown);
        EXPECT_EQ(views.selectedVM.text, machine.shown);
        // VirtualBox names the folder after the machine, a line break made "_".
        if (machine.raw == bidi) {
            EXPECT_TRUE(views.vmConfig.text.contains(bidiShown))
                << views.vmConfig.text.toStdString();
        }
        EXPECT_FALSE(views.vmConfig.text.contains(QChar(0x202e)));
        EXPECT_FALSE(views.vmConfig.text.contains('\n'));

        views.startAtBoot.value = true;
        controller->editor().changeStartAtBoot();
        // A click elsewhere is refused, and the line under the table names it.
        views.vms.click(machine.raw == bidi ? brokenShown : bidiShown);
        EXPECT_EQ(views.status.text, "Save or revert the changes to " + machine.shown + " first");
        save();
        EXPECT_EQ(sandbox.vmInfo(me, machine.raw).value("autostart-enabled"), "\"on\"");
        EXPECT_EQ(views.selectedVM.text, machine.shown);
    }

    controller->autostartConfig().m_default_policy = true; // both will start
    controller->installer().installConfig();
    settle();
    ASSERT_NE(views.window.lastAlert(), nullptr);
    EXPECT_EQ(views.window.lastAlert()->linesUnder(QString()),
              (QStringList{me + " — " + bidiShown, me + " — " + brokenShown}));
}
