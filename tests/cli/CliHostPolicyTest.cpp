// SPDX-License-Identifier: GPL-3.0-or-later

// The host has one autostart policy, whichever account runs bramblet-cli: a
// system file everyone reads and only administrator rights write. A policy
// an account kept in its own settings before is taken over once, and told.
#include "CliFixture.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class HostPolicy : public CliTest {
protected:
    HostPolicy() : CliTest(QStringLiteral("linux")) {}

    // An account of its own: its HOME, and the settings file kept there.
    QProcessEnvironment account(const QString& name) const {
        auto env = QProcessEnvironment::systemEnvironment();
        const QString home = sandbox.root() + "/accounts/" + name;
        env.insert("HOME", home);
        env.insert("BRAMBLET_SETTINGS", home + "/.config/Bramblet/Bramblet.ini");
        return env;
    }
    QString settingsOf(const QString& name) const {
        return sandbox.root() + "/accounts/" + name + "/.config/Bramblet/Bramblet.ini";
    }
    QJsonObject policyAs(const QString& name) const {
        const CliRun run = cli({"--host", "linux", "policy", "--json"}, account(name));
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        return run.json().object();
    }
    QString hostFile() const { return sandbox.root() + "/etc/bramblet/policy.ini"; }
};

QString userEntry(const QJsonObject& policy, const QString& user) {
    for (const QJsonValue& entry : policy.value("users").toArray())
        if (entry.toObject().value("user").toString() == user)
            return entry.toObject().value("effective").toString() + "/" +
                   QString::number(entry.toObject().value("startup_delay").toInt(-1));
    return "none";
}

} // namespace

TEST_F(HostPolicy, TwoAccountsSeeTheSamePolicyAfterEitherChangesIt) {
    ASSERT_EQ(cli({"--host", "linux", "policy", "default", "allow"}, account("ann")).code, 0);
    EXPECT_EQ(policyAs("ben").value("default_policy").toString(), "allow");

    const CliRun run =
        cli({"--host", "linux", "policy", "user", "alice", "deny", "--startup-delay", "40"},
            account("ben"));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QJsonObject seenByAnn = policyAs("ann");
    EXPECT_EQ(seenByAnn.value("default_policy").toString(), "allow");
    EXPECT_EQ(userEntry(seenByAnn, "alice"), "deny/40");
    EXPECT_EQ(seenByAnn, policyAs("ben"));

    // One system file, root's and 0644; neither account's settings hold it.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(hostFile()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    // Root's when the helper ran as root (CI); the account's own in a sandbox otherwise.
    EXPECT_EQ(info.st_uid, ::geteuid());
    for (const QString& name : {QString("ann"), QString("ben")})
        EXPECT_FALSE(QSettings(settingsOf(name), QSettings::IniFormat).contains("default_policy"));
}

TEST_F(HostPolicy, AnAccountsOwnPolicyIsTakenOverOnceAndTold) {
    {
        QSettings old(settingsOf("ann"), QSettings::IniFormat);
        old.setValue("default_policy", true);
        old.setValue("user_settings", QByteArray(R"({"bob":{"allowed":false}})"));
        old.setValue("update_check", true); // an application preference: stays hers
    }
    // Until the host has a policy, hers stands in for it, and she is told.
    const CliRun shown = cli({"--host", "linux", "policy"}, account("ann"));
    ASSERT_EQ(shown.code, 0);
    EXPECT_TRUE(shown.out.contains("allow")) << shown.out.toStdString();
    EXPECT_TRUE(shown.err.contains("taken over")) << shown.err.toStdString();

    // Her first change makes it the host's, and her own copy goes.
    const CliRun changed =
        cli({"--host", "linux", "policy", "user", "alice", "allow"}, account("ann"));
    ASSERT_EQ(changed.code, 0) << changed.err.toStdString();
    const QJsonObject seenByBen = policyAs("ben");
    EXPECT_EQ(seenByBen.value("default_policy").toString(), "allow");
    EXPECT_EQ(userEntry(seenByBen, "bob"), "deny/-1");
    EXPECT_EQ(userEntry(seenByBen, "alice"), "allow/-1");
    const QSettings after(settingsOf("ann"), QSettings::IniFormat);
    EXPECT_FALSE(after.contains("default_policy"));
    EXPECT_FALSE(after.contains("user_settings"));
    EXPECT_TRUE(after.value("update_check").toBool());
    const CliRun again = cli({"--host", "linux", "policy"}, account("ann"));
    EXPECT_FALSE(again.err.contains("taken over")) << "told once";
}

TEST_F(HostPolicy, AWriteWithoutAdministratorRightsChangesNothing) {
    ASSERT_EQ(cli({"--host", "linux", "policy", "default", "allow"}, account("ann")).code, 0);
    const QString before = readFile(hostFile());
    auto env = account("ann");
    // The writers' lock cannot be taken (a folder at its name): the privileged
    // write fails as a whole.
    const QString lock = sandbox.root() + "/etc/bramblet/.policy.lock";
    QFile::remove(lock);
    ASSERT_TRUE(QDir().mkpath(lock));
    const CliRun run = cli({"--host", "linux", "policy", "default", "deny"}, env);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("could not be written with administrator rights"))
        << run.err.toStdString();
    EXPECT_EQ(readFile(hostFile()), before);
    EXPECT_EQ(policyAs("ben").value("default_policy").toString(), "allow");
}
