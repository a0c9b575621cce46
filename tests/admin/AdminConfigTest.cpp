// SPDX-License-Identifier: GPL-3.0-or-later
// autostart.cfg in a folder others may write into (VirtualBox's /etc/vbox is
// 1775 root:vboxusers): a hand-written or foreign configuration is kept aside
// under a name nobody can guess or squat, a link is moved aside without being
// followed, and a folder or FIFO there is refused at once while the install
// changes nothing and enables nothing.

#include "AdminFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList backupsIn(const QString& folder) {
    return QDir(folder).entryList({"autostart.cfg.before-bramblet-*"},
                                  QDir::AllEntries | QDir::System | QDir::Hidden);
}

} // namespace

TEST_F(AdminTest, HandWrittenConfigIsKeptUnderAFreshNameWithEveryOldNameSquatted) {
    const QString config = path("/etc/vbox/autostart.cfg");
    ASSERT_TRUE(writeFile(config, "default_policy = allow\n# mine\n"));
    // Every name the dated scheme would pick in the next two minutes, taken.
    QStringList squatted;
    const QDateTime now = QDateTime::currentDateTime();
    for (int second = -5; second < 120; ++second) {
        const QString name =
            "autostart.cfg.before-bramblet-" + now.addSecs(second).toString("yyyyMMdd-HHmmss");
        squatted << name;
        ASSERT_TRUE(second % 2 ? writeFile(path("/etc/vbox/") + name, "squatter\n")
                               : QDir().mkpath(path("/etc/vbox/") + name));
    }
    const HelperRun run = helper({"config-write"}, renderedConfig());
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(readFile(config).toUtf8(), renderedConfig());
    const QStringList fresh =
        QStringList(backupsIn(path("/etc/vbox"))).filter(QRegularExpression("-[0-9a-f]{32}$"));
    ASSERT_EQ(fresh.size(), 1);
    EXPECT_EQ(readFile(path("/etc/vbox/") + fresh[0]), "default_policy = allow\n# mine\n");
    EXPECT_TRUE(run.out.contains(fresh[0])) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains("was not written by Bramblet")) << run.err.toStdString();
    EXPECT_EQ(backupsIn(path("/etc/vbox")).size(), squatted.size() + 1);
}

// A configuration with Bramblet's header that someone else owns is no
// Bramblet configuration: replaced and kept. A link is moved aside as a link.
TEST_F(AdminTest, ForeignConfigAndLinkAreReplacedAndKeptNeverFollowed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving the file to another user needs root";
    const QString config = path("/etc/vbox/autostart.cfg");
    ASSERT_TRUE(writeFile(config, QString::fromUtf8(renderedConfig("default_policy = allow\n"))));
    ASSERT_EQ(::chown(config.toLocal8Bit().constData(), 65534, 65534), 0);
    HelperRun run = helper({"config-write"}, renderedConfig());
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(readFile(config).toUtf8(), renderedConfig());
    EXPECT_EQ(QFileInfo(config).ownerId(), 0u);
    EXPECT_TRUE(run.err.contains("uid 65534")) << run.err.toStdString();
    ASSERT_EQ(backupsIn(path("/etc/vbox")).size(), 1);

    const QString target = path("/elsewhere");
    ASSERT_TRUE(writeFile(target, "not to be touched\n"));
    ASSERT_TRUE(QFile::remove(config));
    ASSERT_TRUE(QFile::link(target, config));
    run = helper({"config-write"}, renderedConfig());
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo(config).isSymLink());
    EXPECT_EQ(readFile(target), "not to be touched\n");
    EXPECT_EQ(backupsIn(path("/etc/vbox")).size(), 2);
}

TEST_F(AdminTest, FolderOrFifoAtConfigIsRefusedAtOnceAndInstallLeavesTheHostAsItWas) {
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        const QString config = path("/etc/vbox/autostart.cfg");
        QFile::remove(path("/systemctl.calls"));
        QDir(config).removeRecursively();
        QFile::remove(config);
        if (fifo)
            ASSERT_EQ(::mkfifo(config.toLocal8Bit().constData(), 0666), 0);
        else
            ASSERT_TRUE(QDir().mkpath(config + "/inside"));
        const QStringList before = listing();

        const HelperRun write = helper({"config-write"}, renderedConfig());
        EXPECT_EQ(write.code, 1) << write.err.toStdString();
        EXPECT_TRUE(write.err.contains(fifo ? "FIFO" : "a folder")) << write.err.toStdString();

        const HelperRun install = helper({"install", "2", "--start"}, renderedConfig());
        EXPECT_EQ(install.code, 1) << install.err.toStdString();
        EXPECT_TRUE(install.err.contains("install failed")) << install.err.toStdString();
        EXPECT_TRUE(install.err.contains("the unit is not enabled and the host is as it was"))
            << install.err.toStdString();
        // Within the usual bound: nothing waited on the FIFO.
        EXPECT_LT(install.milliseconds, 60000);
        EXPECT_EQ(listing(), before);
        for (const QString& call : systemctlCalls())
            EXPECT_FALSE(call.startsWith("enable") || call.startsWith("start"))
                << call.toStdString();
        EXPECT_EQ(QFileInfo(config).isDir(), !fifo);
    }
}
