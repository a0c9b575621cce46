// SPDX-License-Identifier: GPL-3.0-or-later
// Root believes a file only when it and every folder above it are root's and
// writable by root alone; /etc/vbox files are read without following links or
// blocking, and with a bound.
#include "support/TrustedFile.h"
#include "support/SystemPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A user who is not root: owner of what must not be believed.
constexpr uid_t kMember = 4242;

// Points SystemPaths at a fresh temporary folder, so each "/etc/vbox/..." name a test uses
// resolves inside that folder.
class TrustedFileTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        SystemPaths::setSandboxRoot(dir.path());
    }
    void TearDown() override { SystemPaths::setSandboxRoot(QString()); }

    // Plain concatenation, so the system path must begin with '/'.
    QString path(const QString& system) const { return dir.path() + system; }

    // Missing parent folders are made first; existing content is replaced, and the file closes
    // when out leaves scope.
    void file(const QString& system, const QByteArray& data = "INSTALL_DIR=/opt/vb\n") const {
        QDir().mkpath(QFileInfo(path(system)).path());
        QFile out(path(system));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
    }
    void mode(const QString& system, mode_t bits) const {
        ASSERT_EQ(::chmod(QFile::encodeName(path(system)).constData(), bits), 0);
    }
    // Ownership by another user needs root, as the tests run in CI.
    bool giveAway(const QString& system) const {
        // lchown changes the owner of a link itself rather than what it names; -1 keeps the group.
        // It fails without root, and callers assert on that.
        return ::lchown(QFile::encodeName(path(system)).constData(), kMember, -1) == 0;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(TrustedFileTest, RootsOwnFilesAreTrustedAndAnythingOthersCanChangeIsNamed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "making files of another user needs root";
    struct Case {
        const char* what;
        std::function<void(TrustedFileTest&)> make;
        // The full path expected in the verdict is path(offender), since verdicts name the
        // sandboxed location.
        QString offender; // empty: trusted
        QString says;
    };
    const QString cfg = "/etc/vbox/vbox.cfg";
    const QList<Case> cases{
        {"root's file in root's folders", [](TrustedFileTest&) {}, {}, {}},
        {"a member's file", [&](TrustedFileTest& t) { ASSERT_TRUE(t.giveAway(cfg)); }, cfg,
         "owned by user"},
        {"a group-writable file", [&](TrustedFileTest& t) { t.mode(cfg, 0664); }, cfg,
         "writable by group"},
        {"a member's folder above it", [](TrustedFileTest& t) { ASSERT_TRUE(t.giveAway("/etc")); },
         "/etc", "owned by user"},
        {"a world-writable sticky folder", [](TrustedFileTest& t) { t.mode("/etc/vbox", 01777); },
         "/etc/vbox", "writable by everyone"},
        {"a group-writable folder", [](TrustedFileTest& t) { t.mode("/etc/vbox", 0775); },
         "/etc/vbox", "writable by group"},
        {"VirtualBox's 1775 folder, root's file in it",
         [](TrustedFileTest& t) { t.mode("/etc/vbox", 01775); },
         {},
         {}},
        {"VirtualBox's 1775 folder, a member's file in it",
         [&](TrustedFileTest& t) {
             t.mode("/etc/vbox", 01775);
             ASSERT_TRUE(t.giveAway(cfg));
         },
         cfg, "owned by user 4242"},
        {"VirtualBox's 1775 folder, root's file linked twice",
         [&](TrustedFileTest& t) {
             t.mode("/etc/vbox", 01775);
             ASSERT_EQ(::link(QFile::encodeName(t.path(cfg)).constData(),
                              QFile::encodeName(t.path("/etc/vbox/other")).constData()),
                       0);
         },
         cfg, "2 links"},
        {"root's link to a member's file",
         [&](TrustedFileTest& t) {
             t.file("/home/m/cfg");
             ASSERT_TRUE(t.giveAway("/home/m/cfg"));
             QFile::remove(t.path(cfg));
             ASSERT_TRUE(QFile::link(t.path("/home/m/cfg"), t.path(cfg)));
         },
         "/home/m/cfg", "owned by user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rebuilds the tree so a mode or owner left by the previous case cannot carry
        // over.
        QDir(path("/etc")).removeRecursively();
        QDir(path("/home")).removeRecursively();
        file(cfg);
        // /etc is set to 0755 explicitly so the umask cannot leave it group-writable and make it
        // the offender.
        ASSERT_EQ(::chmod(QFile::encodeName(path("/etc")).constData(), 0755), 0);
        c.make(*this);
        // An empty result means trusted; otherwise path names the first offender found and
        // sentence() says why.
        const auto distrust = TrustedFile::check(cfg);
        if (c.offender.isEmpty()) {
            // The streamed message is built only on failure, that is, when distrust holds a value,
            // so dereferencing it there is sound.
            EXPECT_FALSE(distrust) << distrust->sentence().toStdString();
            EXPECT_TRUE(TrustedFile::readTrusted(cfg, 1024).ok());
            continue;
        }
        ASSERT_TRUE(distrust);
        EXPECT_EQ(distrust->path, path(c.offender));
        EXPECT_TRUE(distrust->sentence().contains(c.says)) << distrust->sentence().toStdString();
        // readTrusted makes the same judgment and names the offender's full path in its error.
        const TrustedFile::Read read = TrustedFile::readTrusted(cfg, 1024);
        EXPECT_FALSE(read.ok());
        EXPECT_TRUE(read.error.contains(path(c.offender))) << read.error.toStdString();
    }
    // Nothing there is not judged; the reader says it is missing.
    EXPECT_FALSE(TrustedFile::check("/etc/vbox/none"));
    // A missing file is reported through missing, not as distrust.
    EXPECT_TRUE(TrustedFile::readTrusted("/etc/vbox/none", 1024).missing);
}

// readRegular works without the sandbox checks and is given full paths; the 2048-byte file exceeds
// the 1024 bound.
TEST_F(TrustedFileTest, OnlyARegularFileIsReadAtOnceAndWithinItsBound) {
    QDir().mkpath(path("/etc/vbox/folder"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("/etc/vbox/fifo")).constData(), 0644), 0);
    file("/etc/vbox/big", QByteArray(2048, 'x'));
    file("/etc/vbox/ok", "default_policy = deny\n");
    ASSERT_TRUE(QFile::link(path("/etc/vbox/ok"), path("/etc/vbox/link")));
    const struct {
        const char* name;
        const char* says;
    } refused[] = {{"fifo", "a FIFO"},
                   {"folder", "a folder"},
                   {"link", "a link"},
                   {"big", "larger than 1024 bytes"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        const TrustedFile::Read read = TrustedFile::readRegular(path("/etc/vbox/") + c.name, 1024);
        // An ordinary open of a FIFO with no writer would wait, so this bound catches a reader
        // that blocks.
        EXPECT_LT(timer.elapsed(), 60000) << "a FIFO must not be waited on";
        EXPECT_FALSE(read.ok());
        // Each error begins with the full path, then gives the reason.
        EXPECT_TRUE(read.error.startsWith(path("/etc/vbox/") + c.name)) << read.error.toStdString();
        EXPECT_TRUE(read.error.contains(c.says)) << read.error.toStdString();
    }
    const TrustedFile::Read ok = TrustedFile::readRegular(path("/etc/vbox/ok"), 1024);
    ASSERT_TRUE(ok.ok()) << ok.error.toStdString();
    EXPECT_EQ(ok.data, "default_policy = deny\n");
    EXPECT_TRUE(TrustedFile::readRegular(path("/etc/vbox/none"), 1024).missing);
}
