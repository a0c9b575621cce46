// Another real user's machines, through runasuser and administrator rights.
// Needs root (as CI runs): it creates a throwaway user and switches to it.
#include "VBoxTestRoot.h"

#include "support/BundlePaths.h"
#include "support/Shell.h"
#include "support/Volumes.h"
#include "vbox/VBoxManage.h"
#include "vbox/VMTables.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

int runProgram(const QString& program, const QStringList& arguments, QString* out = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (out)
        *out = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitCode();
}

// A user with a home folder that exists only for one test.
class ThrowawayUser {
public:
    ThrowawayUser()
        : m_name(QStringLiteral("brv%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                             QLatin1Char('0'))) {
        m_created = runProgram("useradd", {"-m", "-s", "/bin/sh", m_name}) == 0;
    }
    ~ThrowawayUser() {
        if (m_created)
            runProgram("userdel", {"-r", m_name});
    }
    ThrowawayUser(const ThrowawayUser&) = delete;
    ThrowawayUser& operator=(const ThrowawayUser&) = delete;

    bool created() const { return m_created; }
    const QString& name() const { return m_name; }
    QString home() const {
        const passwd* entry = getpwnam(m_name.toLocal8Bit().constData());
        return entry ? QString::fromLocal8Bit(entry->pw_dir) : QString();
    }
    uid_t uid() const {
        const passwd* entry = getpwnam(m_name.toLocal8Bit().constData());
        return entry ? entry->pw_uid : 0;
    }

private:
    QString m_name;
    bool m_created = false;
};

class OtherUser : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to create a user and run commands as that user";
        ASSERT_TRUE(box.isValid());
        runasuser = Path::executablePath(VBoxManage::RUNASUSER);
        ASSERT_TRUE(runasuser) << "runasuser is not built";
        // Each user's machines must come from that user's own home.
        qunsetenv("VBOXSIM_HOME");
    }

    VBoxTestRoot box;
    std::optional<QString> runasuser;
};

} // namespace

TEST_F(OtherUser, ListReadWriteAndGatherAnotherUsersMachine) {
    ThrowawayUser user;
    ASSERT_TRUE(user.created()) << "useradd failed";
    QString created;
    ASSERT_EQ(runProgram(*runasuser,
                         {user.name(), shellQuoted(VBoxManage::toolPath()) +
                                           " createvm --name 'Work VM' --register"},
                         &created),
              0);
    ASSERT_TRUE(created.contains("UUID: ")) << created.toStdString();
    const QString registry = user.home() + "/.vboxsim/machines.json";
    EXPECT_EQ(QFileInfo(registry).ownerId(), user.uid()) << "kept by the user, not root";

    VMTables tables;
    EXPECT_EQ(tables.loadVMList(user.name()), QStringList{"Work VM"});
    auto record = tables.readVMInfo(user.name(), "Work VM", true);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->cfg, '"' + user.home() + "/VirtualBox VMs/Work VM/Work VM.vbox\"");
    EXPECT_EQ(record->state, "poweroff");
    EXPECT_FALSE(record->autostart);

    tables.writeVMAutostart(user.name(), "Work VM", true, 30);
    EXPECT_EQ(box.logEntries().size(), 4);
    record = tables.readVMInfo(user.name(), "Work VM", true);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->autostart);
    EXPECT_EQ(record->delay, 30);
    EXPECT_EQ(QFileInfo(registry).ownerId(), user.uid());

    // The window's own user stays selected while every user is gathered.
    const QMap<QString, QString> selected{{"mine", "7c1e2d3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f"}};
    tables.vm_uuids = selected;
    tables.m_user_vms.clear(); // gather reads afresh
    const AutostartGathering gathered = tables.gatherAutostart({user.name()});
    EXPECT_EQ(gathered.names, QStringList{"Work VM"});
    const auto volume = volumeForFile(user.home());
    ASSERT_TRUE(volume);
    EXPECT_EQ(gathered.volumes, QSet<QString>{*volume});
    EXPECT_EQ(tables.vm_uuids, selected);
}

TEST_F(OtherUser, AnUnknownUserHasNoMachines) {
    VMTables tables;
    tables.vm_uuids.insert("stale", "x");
    EXPECT_TRUE(tables.loadVMList("brv-no-such-user").isEmpty());
    EXPECT_TRUE(tables.vm_uuids.isEmpty());
}
