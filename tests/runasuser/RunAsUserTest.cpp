#include "testing/sandbox/TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

ProcessRun runasuser(const QStringList& arguments) {
    return runProcess(QStringLiteral(RUNASUSER_PATH), arguments);
}

QString myName() {
    const passwd* entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// An error is one line on standard error, a failure status and nothing run.
void expectRefused(const ProcessRun& result, const QString& marker, const char* message) {
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.err.startsWith("runasuser: ")) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(message)) << result.err.toStdString();
    EXPECT_EQ(result.err.count('\n'), 1) << result.err.toStdString();
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(marker)) << "the command ran";
}

class RunAsUserTest : public ::testing::Test {
protected:
    QString marker() const { return m_dir.path() + "/ran"; }
    QString touchMarker() const { return "touch '" + marker() + "'"; }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(RunAsUserTest, WrongArgumentCountRunsNothing) {
    const QString touch = touchMarker();
    for (const QStringList& arguments :
         {QStringList{}, QStringList{myName()}, QStringList{myName(), touch, touch}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        expectRefused(runasuser(arguments), marker(), "two arguments");
    }
}

TEST_F(RunAsUserTest, UnknownUserRunsNothing) {
    for (const QString& user : {QStringLiteral("no-such-user-bramblet"), QString()}) {
        SCOPED_TRACE(user.toStdString());
        expectRefused(runasuser({user, touchMarker()}), marker(), "unknown user");
    }
}

TEST_F(RunAsUserTest, OwnUserRunsTheCommandWithItsEnvironment) {
    const passwd* me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    const ProcessRun result = runasuser({myName(), "echo \"$USER $LOGNAME\"; id -u; exit 7"});
    EXPECT_EQ(result.exitCode, 7) << "the command's own exit status";
    EXPECT_EQ(result.out, QString("%1 %1\n%2\n").arg(myName()).arg(me->pw_uid));
}

TEST_F(RunAsUserTest, NonRootCannotRunAsAnotherUser) {
    if (geteuid() != 0) {
        expectRefused(runasuser({"root", touchMarker()}), marker(), "only root");
        return;
    }
    // As root, let an ordinary user try it: copy runasuser where that user can run it.
    ThrowawayUser user({"-M", "-d", "/nonexistent-bramblet"});
    ASSERT_TRUE(user.created()) << "useradd failed";
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QString copy = shared.path() + "/runasuser";
    ASSERT_TRUE(QFile::copy(RUNASUSER_PATH, copy));
    QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(copy,
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    const QString nested = "'" + copy + "' root \"touch '" + marker() + "'\"";
    const ProcessRun result = runasuser({user.name(), nested});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.err.startsWith("runasuser: only root")) << result.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(marker()));
}

TEST_F(RunAsUserTest, RootReallyBecomesTheUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";
    const group* users = getgrnam("users");
    ASSERT_NE(users, nullptr) << "the standard group 'users' is missing";
    const gid_t usersGid = users->gr_gid;
    ThrowawayUser user({"-m", "-G", "users", "-s", "/bin/sh"});
    ASSERT_TRUE(user.created()) << "useradd failed";
    const passwd* entry = getpwnam(user.name().toLocal8Bit().constData());
    ASSERT_NE(entry, nullptr);

    const ProcessRun result =
        runasuser({user.name(), "id -u; id -g; id -G; echo \"$HOME|$USER|$LOGNAME|$SHELL\"; pwd"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QStringList lines = result.out.split('\n');
    ASSERT_GE(lines.size(), 5) << result.out.toStdString();
    EXPECT_EQ(lines[0].toUInt(), entry->pw_uid);
    EXPECT_EQ(lines[1].toUInt(), entry->pw_gid);
    QSet<uint> groups;
    for (const QString& id : lines[2].split(' ', Qt::SkipEmptyParts))
        groups.insert(id.toUInt());
    EXPECT_EQ(groups, QSet<uint>({uint(entry->pw_gid), uint(usersGid)}))
        << "exactly the user's own groups; none of root's";
    const QString home = QString::fromLocal8Bit(entry->pw_dir);
    EXPECT_EQ(lines[3], QString("%1|%2|%2|/bin/sh").arg(home, user.name()));
    EXPECT_EQ(lines[4], home);

    // Files the command creates belong to the user.
    ASSERT_EQ(runasuser({user.name(), "touch made-here"}).exitCode, 0);
    EXPECT_EQ(QFileInfo(home + "/made-here").ownerId(), entry->pw_uid);
}

TEST_F(RunAsUserTest, MissingHomeFolderFallsBackToRoot) {
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";
    ThrowawayUser user({"-M", "-d", "/nonexistent-bramblet"});
    ASSERT_TRUE(user.created()) << "useradd failed";
    const ProcessRun result = runasuser({user.name(), "pwd; echo \"$HOME\""});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, "/\n/nonexistent-bramblet\n");
}
