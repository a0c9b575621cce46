// SPDX-License-Identifier: GPL-3.0-or-later
// The Help menu: the README to read in the program, and About with the
// version and the licence.

#include "app/HelpWindow.h"
#include "support/AppInfo.h"

#include <QMessageBox>
#include <QTextBrowser>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

TEST(Help, ShowsTheReadmeAsText) {
    const QString help = HelpWindow::helpText();
    ASSERT_TRUE(help.startsWith("# Bramblet\n")) << help.left(80).toStdString();
    QWidget parent;
    QWidget* window = HelpWindow::showHelp(&parent);
    ASSERT_TRUE(window);
    const auto* text = window->findChild<QTextBrowser*>("help_text");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->toPlainText().contains("bramblet-cli"));
    EXPECT_FALSE(text->openLinks()); // nothing is fetched from a link
}

TEST(Help, AboutNamesTheVersionAndTheLicence) {
    const QString about = HelpWindow::aboutText();
    EXPECT_TRUE(about.contains(appVersionName()));
    EXPECT_TRUE(about.contains("GPL-3.0-or-later"));
    EXPECT_EQ(appLicence(), "GPL-3.0-or-later");
    QWidget parent;
    auto* box = qobject_cast<QMessageBox*>(HelpWindow::showAbout(&parent));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), about);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
}
