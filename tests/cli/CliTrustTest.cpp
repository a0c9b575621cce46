// SPDX-License-Identifier: GPL-3.0-or-later
// Root believes only root's files: a vbox.cfg or VirtualBox folder others can
// change is refused and named, nothing it names is run, and the files in a
// group-writable /etc/vbox are read without blocking.
#include "CliFixture.h"

#include "autostart/StoredPolicy.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A member of vboxusers, who may add files to a 1775 /etc/vbox.
constexpr uid_t kMember = 4242;

class TrustCli : public CliTest {
protected:
    TrustCli() : CliTest(QStringLiteral("linux")) {}

    QString path(const QString& system) const { return sandbox.root() + system; }
    QString marker() const { return path("/ran-the-members-program"); }

    // The member's own VirtualBox: every program of it leaves a mark when run.
    void memberVirtualBox(const QString& folder) const {
        for (const char* program : {"VBoxManage", "VBoxAutostart"})
            ASSERT_TRUE(writeExecutable(path(folder) + '/' + program,
                                        "#!/bin/sh\necho \"${VBOXSIM_USER:-caller} $*\" >> " +
                                            marker() + "\necho 7.0.99\n"));
    }
    bool chownToMember(const QString& system) const {
        return ::chown(QFile::encodeName(path(system)).constData(), kMember, kMember) == 0;
    }
    void SetUp() override {
        CliTest::SetUp();
        if (geteuid() != 0)
            GTEST_SKIP() << "files of another user are made as root, as in CI";
        machine("alice", "Web", true);
        ASSERT_TRUE(QDir().mkpath(path("/etc/vbox")));
        ASSERT_EQ(::chmod(QFile::encodeName(path("/etc/vbox")).constData(), 01775), 0)
            << "VirtualBox's own database folder";
    }

    // The run must name the file (or folder) and its owner, and nothing of the
    // member's may have run.
    void expectRefused(const CliRun& run, const QString& offender) const {
        EXPECT_EQ(run.code, 1) << run.out.toStdString() << run.err.toStdString();
        const QString said = run.out + run.err;
        EXPECT_TRUE(said.contains(path(offender) + " (owner ")) << said.toStdString();
        EXPECT_FALSE(QFile::exists(marker())) << readFile(marker()).toStdString();
    }
};

} // namespace

TEST_F(TrustCli, AMembersVboxCfgNamingTheirFolderIsRefusedAndNothingOfItRuns) {
    QDir().mkpath(path("/etc/vbox"));
    ASSERT_TRUE(writeFile(path("/etc/vbox/vbox.cfg"), "INSTALL_DIR='/home/mallory/vbox'\n"));
    ASSERT_TRUE(chownToMember("/etc/vbox/vbox.cfg"));
    memberVirtualBox("/home/mallory/vbox");

    const CliRun doctor = cli({"doctor"});
    expectRefused(doctor, "/etc/vbox/vbox.cfg");
    EXPECT_TRUE(doctor.out.contains("problem")) << doctor.out.toStdString();
    EXPECT_TRUE(doctor.out.contains("(owner 4242)")) << doctor.out.toStdString();
    for (const QStringList& command :
         {QStringList{"vms", "alice"}, QStringList{"install", "--yes", "--no-start-vms"},
          QStringList{"export"}})
        expectRefused(cli(command), "/etc/vbox/vbox.cfg");
    EXPECT_FALSE(QFile::exists(path("/etc/systemd/system/bramblet-vboxautostart.service")));
}

TEST_F(TrustCli, AFolderOthersCanWriteAboveVirtualBoxIsNamed) {
    ASSERT_TRUE(writeFile(path("/etc/vbox/vbox.cfg"), "INSTALL_DIR=/opt/vbox\n"));
    memberVirtualBox("/opt/vbox");
    // Root's file and folder, but under a folder the member owns.
    ASSERT_TRUE(chownToMember("/opt"));
    expectRefused(cli({"doctor"}), "/opt");
    // Root's again, but the program's folder is open to its group.
    ASSERT_EQ(::chown(QFile::encodeName(path("/opt")).constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path("/opt/vbox")).constData(), 0775), 0);
    const CliRun run = cli({"doctor"});
    expectRefused(run, "/opt/vbox");
    EXPECT_TRUE(run.out.contains("writable by group")) << run.out.toStdString();
}

TEST_F(TrustCli, RootsOwnVboxCfgIsFollowedAndTheVersionIsReadAsAUser) {
    ASSERT_TRUE(writeFile(path("/etc/vbox/vbox.cfg"), "INSTALL_DIR=/opt/vbox\n"));
    memberVirtualBox("/opt/vbox");
    const CliRun run = cli({"doctor"});
    EXPECT_TRUE(run.out.contains("VirtualBox 7.0.99 found at " + path("/opt/vbox")))
        << run.out.toStdString();
    // Root, running the check, asked a user's run of it (through runasuser,
    // which names the user), never ran it itself.
    const QStringList runs = readFile(marker()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(runs.filter("--version"), QStringList{"alice --version"})
        << runs.join('\n').toStdString();
}

// A FIFO or a folder at autostart.cfg: a clear error at once, never a wait.
TEST_F(TrustCli, AFifoOrFolderAtTheConfigurationIsAnErrorNotAWait) {
    const QString config = path("/etc/vbox/autostart.cfg");
    for (const char* kind : {"a FIFO", "a folder"}) {
        SCOPED_TRACE(kind);
        QFile::remove(config);
        QDir(config).removeRecursively();
        if (QString(kind) == "a FIFO")
            ASSERT_EQ(::mkfifo(QFile::encodeName(config).constData(), 0666), 0);
        else
            ASSERT_TRUE(QDir().mkpath(config));
        for (const QString& command : {QStringLiteral("doctor"), QStringLiteral("export")}) {
            QElapsedTimer timer;
            timer.start();
            const CliRun run = cli({command});
            EXPECT_LT(timer.elapsed(), 60000);
            EXPECT_EQ(run.code, 1) << command.toStdString();
            EXPECT_TRUE((run.out + run.err).contains(config + ": " + kind + ", not a regular file"))
                << command.toStdString() << run.out.toStdString() << run.err.toStdString();
        }
    }
}

// The policy decides whose machines start: a damaged one is refused with its
// line, one others can change is refused naming its owner; neither is changed.
TEST_F(TrustCli, ADamagedOrForeignPolicyIsRefusedAndKept) {
    const QString file = policyFile();
    QDir().mkpath(QFileInfo(file).path());
    const QByteArray damaged = "default_policy = deny\n\n[user alice]\nallow = sometimes\n";
    ASSERT_TRUE(writeFile(file, QString::fromUtf8(damaged)));
    CliRun run = cli({"policy"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains(file + ": line 4: allow is true or false, not 'sometimes'"))
        << run.err.toStdString();
    run = cli({"policy", "user", "bob", "allow"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("nothing was stored")) << run.err.toStdString();
    EXPECT_EQ(readFile(file).toUtf8(), damaged);
    run = cli({"doctor"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.contains("line 4")) << run.out.toStdString();

    ASSERT_TRUE(writeFile(file, "default_policy = allow\n"));
    ASSERT_TRUE(chownToMember(QFileInfo(file).path().mid(sandbox.root().size())));
    run = cli({"policy"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains(QFileInfo(file).path() + " (owner 4242) is owned by user 4242"))
        << run.err.toStdString();
    EXPECT_FALSE(run.out.contains("allow")) << "nothing of it is used: " << run.out.toStdString();
}
