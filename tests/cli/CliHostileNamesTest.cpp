// SPDX-License-Identifier: GPL-3.0-or-later

// Machine names an ordinary user chose to break the administrator's tools,
// through list, read, set and install.

#include "CliFixture.h"

#include "support/Text.h"
#include "testing/sandbox/HostileNames.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// VirtualBox cannot create a machine whose name is too long for a file name;
// its owner can still give it one in the machine registry.
void renameInRegistry(const QString& registry, const QString& uuid, const QString& name) {
    QFile file(registry);
    // An ASSERT in a void helper only returns from the helper; the test continues.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonArray machines = document.value("machines").toArray();
    // Every entry with the UUID is renamed. If none matches, the file is written back unchanged.
    for (qsizetype i = 0; i < machines.size(); ++i) {
        QJsonObject machine = machines[i].toObject();
        if (machine.value("uuid").toString() == uuid) {
            machine["name"] = name;
            machines[i] = machine;
        }
    }
    document["machines"] = machines;
    // Truncate drops the old content, so a shorter document leaves no tail behind.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(document).toJson());
}

bool anyFileNamed(const QString& root, const QString& name) {
    // The name is used as a name filter, and hidden and system entries count. The result is true
    // as soon as one match exists anywhere below root.
    QDirIterator it(root, {name}, QDir::AllEntries | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    return it.hasNext();
}

class CliHostileNames : public CliTest, public ::testing::WithParamInterface<HostileName> {};

} // namespace

TEST_P(CliHostileNames, TheRightMachineChangesAndNothingRawReachesTheTerminal) {
    const QString name = GetParam().name;
    // Each user has a machine named Victim with a distinct delay (3 and 4), so a change landing on
    // the wrong one shows in its autostart or delay.
    const QString victim = machine("alice", "Victim", false, 3);
    const QString bobs = machine("bob", "Victim", false, 4);
    QString uuid;
    // Names over 200 characters are given in the registry to a machine created as "short", since
    // VirtualBox cannot create them directly.
    if (name.size() > 200) {
        uuid = machine("alice", "short");
        renameInRegistry(sandbox.userHome("alice") + "/.vboxsim/machines.json", uuid, name);
    } else {
        uuid = machine("alice", name);
    }
    ASSERT_FALSE(uuid.isEmpty());

    const CliRun listed = cli({"vms", "alice"});
    ASSERT_EQ(listed.code, 0) << listed.err.toStdString();
    EXPECT_FALSE(hasRawControl(listed.out)) << listed.out.toStdString();
    EXPECT_FALSE(hasRawControl(listed.err)) << listed.err.toStdString();
    // The listing is checked by UUID because the name itself may be shown altered.
    EXPECT_TRUE(listed.out.contains(uuid)) << listed.out.toStdString();

    // JSON keeps the name exactly.
    const QJsonArray machines = cli({"vms", "alice", "--json"}).json().array();
    QStringList names;
    for (const QJsonValue& entry : machines)
        names << entry["name"].toString();
    // Unlike the text listing, JSON must carry the hostile name unchanged.
    EXPECT_TRUE(names.contains(name));
    EXPECT_TRUE(names.contains("Victim"));

    const CliRun set = cli({"set", "alice", name, "--autostart", "on", "--delay", "7"});
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    EXPECT_FALSE(hasRawControl(set.out)) << set.out.toStdString();
    // The name as it is (only made visible), no placeholder of ours filled in by it.
    EXPECT_EQ(set.out,
              Text::visible(name) + " (alice): autostart on, delay 7, stop type acpishutdown\n");
    const auto changed = sandbox.vmInfo("alice", uuid);
    EXPECT_EQ(changed.value("autostart-enabled"), "\"on\"");
    EXPECT_EQ(changed.value("autostart-delay"), "7");
    // Both Victim machines must still be off with their original delays.
    for (const auto& [user, other, delay] :
         {std::tuple{QString("alice"), victim, 3}, std::tuple{QString("bob"), bobs, 4}}) {
        const auto untouched = sandbox.vmInfo(user, other);
        EXPECT_EQ(untouched.value("autostart-enabled"), "\"off\"") << user.toStdString();
        EXPECT_EQ(untouched.value("autostart-delay"), QString::number(delay));
    }

    const CliRun install = cli({"install", "--yes"});
    EXPECT_EQ(install.code, 0) << install.err.toStdString();
    EXPECT_FALSE(hasRawControl(install.out)) << install.out.toStdString();
    EXPECT_FALSE(hasRawControl(install.err)) << install.err.toStdString();

    // A file named pwned anywhere in the sandbox, or in the test's working directory below, means
    // a name was run by a shell.
    EXPECT_FALSE(anyFileNamed(sandbox.root(), "pwned")) << "a name reached a shell";
    EXPECT_FALSE(QFile::exists("pwned"));
}

INSTANTIATE_TEST_SUITE_P(Names, CliHostileNames, ::testing::ValuesIn(hostileNames()),
                         [](const ::testing::TestParamInfo<HostileName>& info) {
                             // GoogleTest names take only letters, digits and underscores, so
                             // every other character of the label becomes an underscore.
                             QString label = QString::fromLatin1(info.param.label);
                             label.replace(QRegularExpression("[^A-Za-z0-9]"), "_");
                             return label.toStdString();
                         });

// A name that forges a listing line with another machine's UUID never gets
// that machine changed: the rows that cannot be told apart are shown, and
// refused.
TEST_F(CliTest, AForgedListingLineChangesNoMachine) {
    const QString victim = machine("alice", "Victim", false, 3);
    // This machine's name imitates a listing line that carries the victim's UUID.
    const QString forger = machine("alice", fakeListingLine(victim));

    const CliRun listed = cli({"vms", "alice", "--json"});
    ASSERT_EQ(listed.code, 0) << listed.err.toStdString();
    // Any entry carrying the victim's UUID must be named Victim; the forger's name must never be
    // paired with it.
    for (const QJsonValue& entry : listed.json().array())
        EXPECT_TRUE(entry["name"] == "Victim" || entry["uuid"] != victim)
            << "no other name is bound to the victim's UUID: " << listed.out.toStdString();

    // Both the decoy name and the victim's own name must be refused, because the rows cannot be
    // told apart.
    for (const QString& name : {QString("decoy"), QString("Victim")}) {
        const CliRun set = cli({"set", "alice", name, "--autostart", "on"});
        EXPECT_NE(set.code, 0) << name.toStdString();
    }
    // Neither machine was switched on by the refused commands.
    EXPECT_EQ(sandbox.vmInfo("alice", victim).value("autostart-enabled"), "\"off\"");
    EXPECT_EQ(sandbox.vmInfo("alice", forger).value("autostart-enabled"), "\"off\"");
}
