// SPDX-License-Identifier: GPL-3.0-or-later

// A policy file that holds what bramblet never writes.

#include "CliFixture.h"

#include "autostart/StoredPolicy.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>

TEST_F(CliTest, DamagedSettingsAreReportedOnceDenyByDefaultAndKeepEveryEntry) {
    ASSERT_TRUE(writeFile(policyFile(), "[General]\ndefault_policy=allow\n"));
    {
        QSettings host(policyFile(), QSettings::IniFormat);
        host.setValue("user_settings",
                      QByteArray(R"({"alice":{"allowed":true},"bob":{"allowed":"yes"}})"));
    }

    // Read twice within the run (to change, then to show what is stored): one report each.
    const CliRun run = cli({"policy", "user", "alice", "deny", "--json"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.err.count("default_policy holds 'allow'"), 1) << run.err.toStdString();
    EXPECT_EQ(run.err.count("the entry of user 'bob'"), 1) << run.err.toStdString();
    const QJsonObject shown = run.json().object();
    EXPECT_EQ(shown["default_policy"], "deny");

    const QJsonObject stored =
        QJsonDocument::fromJson(
            QSettings(policyFile(), QSettings::IniFormat).value("user_settings").toByteArray())
            .object();
    EXPECT_EQ(stored["alice"].toObject()["allowed"], false) << "the change was made";
    EXPECT_EQ(stored["bob"].toObject()["allowed"], "yes") << "the unreadable entry is kept";

    // The replaced default is named when it is written.
    EXPECT_TRUE(run.err.contains("is replaced by deny")) << run.err.toStdString();
}
