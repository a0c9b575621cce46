// SPDX-License-Identifier: GPL-3.0-or-later

// A policy file in the earlier form that holds what bramblet never writes.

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
    // The setter shows the entry it set; the damaged default reads as deny.
    EXPECT_EQ(run.json()["user"], "alice");
    EXPECT_EQ(run.json()["effective"], "deny");
    EXPECT_EQ(cli({"policy", "--json"}).json()["default_policy"], "deny");

    // Written in the plain form: the change made, the entry that could not be
    // read taken over as a deny, with what it held beside it.
    const QString stored = readFile(policyFile());
    EXPECT_TRUE(stored.contains("default_policy = deny\n\n[user alice]\nallow = false\n\n"
                                "[user bob]\n# could not be read in the earlier form, so denied: " +
                                QString(R"({"bob":{"allowed":"yes"}})") + "\nallow = false\n"))
        << stored.toStdString();
    // The replaced default is named when it is written.
    EXPECT_TRUE(run.err.contains("is replaced by deny")) << run.err.toStdString();
}
