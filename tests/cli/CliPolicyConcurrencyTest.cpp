// SPDX-License-Identifier: GPL-3.0-or-later
// Twenty 'policy user' commands at once: each one's change is kept, and each
// exits 0 only because its change was stored (the helper writes under a lock,
// only over the file the change was based on; a command that finds the policy
// changed meanwhile takes the other change in and makes its own again).

#include "CliFixture.h"

#include "testing/sandbox/TestHelpers.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <memory>
#include <vector>

namespace {

class PolicyConcurrency : public CliTest {
protected:
    PolicyConcurrency() : CliTest(QStringLiteral("linux")) {}
};

} // namespace

TEST_F(PolicyConcurrency, TwentyConcurrentUserChangesAreAllKept) {
    QStringList users;
    for (int i = 0; i < 20; ++i)
        users << QStringLiteral("user%1").arg(i, 2, 10, QLatin1Char('0'));
    sandbox.setUsers(users);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("COLUMNS", "1000");
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < users.size(); ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->start(QStringLiteral(BRAMBLET_CLI),
                       {"--host", "linux", "policy", "user", users[i], i % 2 ? "allow" : "deny",
                        "--startup-delay", QString::number(i + 1)});
        process->closeWriteChannel();
        runs.push_back(std::move(process));
    }
    for (int i = 0; i < int(runs.size()); ++i) {
        SCOPED_TRACE(users[i].toStdString());
        ASSERT_TRUE(runs[i]->waitForFinished(300000));
        EXPECT_EQ(runs[i]->exitCode(), 0) << runs[i]->readAllStandardError().toStdString();
    }

    const QJsonObject policy = cli({"--host", "linux", "policy", "--json"}).json().object();
    const QJsonArray entries = policy.value("users").toArray();
    EXPECT_EQ(entries.size(), users.size()) << QJsonDocument(policy).toJson().toStdString();
    for (int i = 0; i < users.size(); ++i) {
        bool found = false;
        for (const QJsonValue& entry : entries)
            if (entry.toObject().value("user").toString() == users[i]) {
                found = true;
                EXPECT_EQ(entry.toObject().value("startup_delay").toInt(), i + 1)
                    << users[i].toStdString();
            }
        EXPECT_TRUE(found) << users[i].toStdString();
    }
}
