// SPDX-License-Identifier: GPL-3.0-or-later

#include "AutostartTestSupport.h"

#include "autostart/AutostartConfig.h"
#include "installers/PieceCheck.h"
#include "installers/PrivateWorkFolder.h"
#include "installers/ServiceInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// These are host paths; sandbox.path() maps each one under the sandbox root.
const QString SUPPORT = "/Library/Application Support/Bramblet";
const QString PLIST = "/Library/LaunchDaemons/org.virtualbox.vboxautostart.plist";
const QString CONFIG = "/etc/vbox/autostart.cfg";

// lstat reports a symbolic link's own mode rather than its target's. A missing path gives 0, so
// every mode check on it fails.
mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// The process id completes the temporary file names that the planted-file test squats on.
QString pid() {
    return QString::number(QCoreApplication::applicationPid());
}

// The real commands run as the current user inside a sandbox root whose path
// holds a blank and a quote; the bundle sits inside it too.
class SandboxInstall : public ::testing::Test {
protected:
    // Every test aborts at once if the sandbox could not be set up.
    void SetUp() override { ASSERT_TRUE(sandbox.isValid()); }

    // These are the install's leftover work folders in the sandbox's /tmp; a finished install must
    // leave none.
    QStringList workFolders() const {
        return QDir(sandbox.path("/tmp")).entryList({"bramblet-install.*"}, QDir::AllEntries);
    }

    AutostartSandbox sandbox;
    // The bundle path holds a blank and an apostrophe, so any command built from it must quote it.
    TestBundle bundle{sandbox.root() + "/App Bundle's Place"};
};

} // namespace

TEST_F(SandboxInstall, InstallPutsEveryPieceInPlaceAndUninstallTakesItAway) {
    AutostartConfig config;
    config.m_users = {{"alice", {true}}, {"bob", {false}}, {"jean-luc", {true}}};
    EXPECT_FALSE(config.isInstalled());

    // Each folder on the way that the sandbox lacks is made and given to root.
    QStringList made;
    // Only folders missing before the install are expected to be made, and each gets a root:wheel
    // chown, in this order, at the head of the chown calls.
    for (const QString& folder :
         {QStringLiteral("/Library"), QStringLiteral("/Library/Application Support"), SUPPORT,
          QStringLiteral("/etc"), QStringLiteral("/etc/vbox")})
        if (!QFileInfo::exists(sandbox.path(folder)))
            made << "root:wheel " + sandbox.path(folder);
    // The support folder has to be among the folders made here, or the expected chown list below
    // would be wrong.
    ASSERT_TRUE(made.contains("root:wheel " + sandbox.path(SUPPORT)));

    // Two machines on /media/vm store give that volume once.
    const QStringList collected{"/media/vm store", "/", "/media/vm store"};
    // The duplicate volume collapses in the set. The written list is sorted, "/" before "/media/vm
    // store", because the install orders it and the set does not.
    BootService::install(config, QSet<QString>(collected.begin(), collected.end()), true);

    const QString support = sandbox.path(SUPPORT);
    EXPECT_TRUE(QFileInfo(support).isDir());
    EXPECT_EQ(readFile(support + "/vmvolumes"), "/\n/media/vm store\n");
    EXPECT_EQ(readFile(sandbox.path(CONFIG)), config.renderConfig());
    // jean-luc is not a readable name, so it is missing from the installed configuration.
    EXPECT_FALSE(readFile(sandbox.path(CONFIG)).contains("jean-luc"));
    EXPECT_EQ(readFile(sandbox.path(PLIST)), readFile(bundle.plist()));
    EXPECT_EQ(readFile(support + "/VBoxAutostartDarwin.sh"), readFile(bundle.script()));
    EXPECT_EQ(readFile(support + "/runasuser"), readFile(bundle.runasuser()));
    // Both programs must be executable by everyone, and /etc/vbox must carry the set-group-ID bit.
    EXPECT_EQ(modeOf(support + "/runasuser") & 07777, 0755u);
    EXPECT_EQ(modeOf(support + "/VBoxAutostartDarwin.sh") & 07777, 0755u);
    EXPECT_TRUE(modeOf(sandbox.path("/etc/vbox")) & S_ISGID);
    EXPECT_TRUE(config.isInstalled());
    EXPECT_TRUE(workFolders().isEmpty()) << workFolders().join(", ").toStdString();

    // Order matters in this list. The recursive chown of the support folder comes before vmvolumes
    // is chowned, and the config is chowned last.
    const QStringList owners = made + QStringList{
                                          "root:admin " + sandbox.path("/etc/vbox"),
                                          "root:wheel " + sandbox.path(PLIST),
                                          "root:wheel " + support + "/runasuser",
                                          "root:wheel " + support + "/VBoxAutostartDarwin.sh",
                                          "-R root:wheel " + support,
                                          "root:wheel " + support + "/vmvolumes",
                                          "root:admin " + sandbox.path(CONFIG),
                                      };
    EXPECT_EQ(sandbox.chownCalls(), owners);
    // Loading after an unload replaces any job that was loaded before. The true argument makes the
    // install load the job and run runasuser once as root.
    EXPECT_EQ(sandbox.launchctlCalls(),
              (QStringList{"unload " + sandbox.path(PLIST), "load " + sandbox.path(PLIST)}));
    EXPECT_EQ(bundle.runasuserCalls(), "root\n");

    // Another program's file in /etc/vbox is not the service's to remove.
    ASSERT_TRUE(writeFile(sandbox.path("/etc/vbox/networks.conf"), "* 10.0.0.0/8\n"));
    BootService::uninstall();
    // Uninstall removes all five pieces and the support folder, but /etc/vbox stays because
    // another program's file is still in it.
    for (const QString& path : config.installedPaths())
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(support));
    EXPECT_FALSE(config.isInstalled());
    EXPECT_EQ(readFile(sandbox.path("/etc/vbox/networks.conf")), "* 10.0.0.0/8\n");
    // Uninstall ends with an unload and runs runasuser a second time as root.
    EXPECT_EQ(sandbox.launchctlCalls().last(), "unload " + sandbox.path(PLIST));
    EXPECT_EQ(bundle.runasuserCalls(), "root\nroot\n");
}

// The second install rewrites vmvolumes entirely and renders the new default. With false,
// launchctl only unloads and runasuser never runs.
TEST_F(SandboxInstall, SecondInstallReplacesTheListsAndStartVMsFalseLoadsNothing) {
    AutostartConfig config;
    BootService::install(config, {"/old"}, false);
    config.m_default_policy = true;
    BootService::install(config, {"/new"}, false);
    EXPECT_EQ(readFile(sandbox.path(SUPPORT + "/vmvolumes")), "/new\n");
    EXPECT_EQ(readFile(sandbox.path(CONFIG)), config.renderConfig());
    EXPECT_TRUE(readFile(sandbox.path(CONFIG)).contains("default_policy = allow\n"));
    for (const QString& call : sandbox.launchctlCalls())
        EXPECT_TRUE(call.startsWith("unload ")) << call.toStdString();
    EXPECT_EQ(bundle.runasuserCalls(), "");

    AutostartConfig empty;
    // An empty volume set still writes vmvolumes, just as an empty file.
    BootService::install(empty, {}, false);
    EXPECT_EQ(readFile(sandbox.path(SUPPORT + "/vmvolumes")), "");
}

// Every user's autostart service reads the configuration file, so a strict
// umask of the administrator must not leave it readable by root alone.
TEST_F(SandboxInstall, InstalledListsStayReadableUnderAStrictUmask) {
    // Under umask 077 a new file would be 0600, so the expected 0644 means the install sets the
    // modes itself. The old umask is restored before the checks.
    const mode_t previous = ::umask(077);
    AutostartConfig config;
    BootService::install(config, {"/"}, false);
    ::umask(previous);
    EXPECT_EQ(modeOf(sandbox.path(CONFIG)) & 0777, 0644u);
    EXPECT_EQ(modeOf(sandbox.path(SUPPORT + "/vmvolumes")) & 0777, 0644u);
}

// Without /etc/vbox, uninstall removes nothing, so the remaining pieces keep isInstalled true.
TEST_F(SandboxInstall, UninstallWithoutEtcVboxRemovesNothing) {
    AutostartConfig config;
    BootService::install(config, {"/"}, false);
    ASSERT_TRUE(QDir(sandbox.path("/etc/vbox")).removeRecursively());
    BootService::uninstall();
    EXPECT_TRUE(QFileInfo::exists(sandbox.path(PLIST)));
    EXPECT_TRUE(QFileInfo::exists(sandbox.path(SUPPORT + "/runasuser")));
    EXPECT_TRUE(config.isInstalled());
}

// Someone else plants a file or a link at the names the files used to get in
// the shared temporary folder; the installation neither reads nor writes them.
TEST_F(SandboxInstall, FilesPlantedAtThePredictableTemporaryNamesChangeNothing) {
    // A file planted at vmvolumes.<pid> and a link from autostart.cfg.<pid> to victim must both
    // end as they began. The installed config must be a regular file holding the rendered text.
    const QString tmp = sandbox.path("/tmp");
    QDir().mkpath(tmp);
    const QString victim = sandbox.root() + "/victim";
    ASSERT_TRUE(writeFile(victim, "precious\n"));
    ASSERT_TRUE(writeFile(tmp + "/vmvolumes." + pid(), "/planted volume\n"));
    ASSERT_TRUE(QFile::link(victim, tmp + "/autostart.cfg." + pid()));

    AutostartConfig config;
    config.m_users = {{"alice", {true}}};
    BootService::install(config, {"/"}, false);

    EXPECT_EQ(readFile(sandbox.path(SUPPORT + "/vmvolumes")), "/\n");
    EXPECT_EQ(readFile(sandbox.path(CONFIG)), config.renderConfig());
    EXPECT_FALSE(QFileInfo(sandbox.path(CONFIG)).isSymLink());
    EXPECT_EQ(readFile(tmp + "/vmvolumes." + pid()), "/planted volume\n");
    EXPECT_EQ(QFileInfo(tmp + "/autostart.cfg." + pid()).symLinkTarget(), victim);
    EXPECT_EQ(readFile(victim), "precious\n");
}

// installedPaths holds exactly these five paths in this order. A regular file or a dangling link
// at any one of them makes isInstalled true, and removing it makes it false again.
TEST_F(SandboxInstall, IsInstalledWhenAnyOneOfTheFivePiecesIsLeft) {
    AutostartConfig config;
    const QStringList paths = config.installedPaths();
    ASSERT_EQ(paths.size(), 5);
    EXPECT_EQ(paths, (QStringList{sandbox.path(CONFIG), sandbox.path(PLIST),
                                  sandbox.path(SUPPORT + "/vmvolumes"),
                                  sandbox.path(SUPPORT + "/runasuser"),
                                  sandbox.path(SUPPORT + "/VBoxAutostartDarwin.sh")}));
    EXPECT_FALSE(config.isInstalled());
    for (const QString& path : paths) {
        ASSERT_TRUE(writeFile(path, "x"));
        EXPECT_TRUE(config.isInstalled()) << path.toStdString();
        QFile::remove(path);
        ASSERT_TRUE(QFile::link(sandbox.root() + "/nowhere", path)); // a dangling link is left too
        EXPECT_TRUE(config.isInstalled()) << path.toStdString();
        QFile::remove(path);
        EXPECT_FALSE(config.isInstalled()) << path.toStdString();
    }
    QDir().mkpath(sandbox.path("/etc/vbox"));
    QDir().mkpath(sandbox.path(SUPPORT));
    EXPECT_FALSE(config.isInstalled()); // empty folders are not a service
}

// The check after an install looks at each piece as it is, not at the commands
// that made it: type first, then owner, group and mode.
TEST_F(SandboxInstall, EachPieceIsCheckedForTypeOwnerAndMode) {
    AutostartConfig config;
    BootService::install(config, {"/"}, false);
    // installedPieces also lists folders such as /etc/vbox and the support folder. Right after an
    // install, no piece may report a problem.
    const QList<InstalledPiece> pieces = Host::current().installedPieces();
    for (const InstalledPiece& piece : pieces)
        EXPECT_EQ(PieceCheck::problem(piece), "") << piece.path.toStdString();

    // Piece paths are host paths, not sandbox paths. A path that is not listed gives a default
    // InstalledPiece.
    const auto pieceAt = [&](const QString& path) {
        for (const InstalledPiece& piece : pieces)
            if (piece.path == path)
                return piece;
        return InstalledPiece{};
    };
    const QString runasuser = sandbox.path(SUPPORT + "/runasuser");
    // 0x7777 combines Qt's read, write and execute flags for owner, user, group and others, which
    // leaves the file at mode 0777.
    ASSERT_TRUE(QFile::setPermissions(runasuser, QFileDevice::Permissions(0x7777)));
    EXPECT_EQ(PieceCheck::problem(pieceAt(SUPPORT + "/runasuser")), "has mode 0777, not 0755");
    ASSERT_EQ(::chmod(QFile::encodeName(sandbox.path("/etc/vbox")).constData(), 0755), 0);
    EXPECT_EQ(PieceCheck::problem(pieceAt("/etc/vbox")), "has mode 0755, without 02000");
    // Only root can give a file to another owner, so this part runs only as root. The message must
    // then name both the owner and the group.
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(QFile::encodeName(runasuser).constData(), 65534, 65534), 0);
        const QString problem = PieceCheck::problem(pieceAt(SUPPORT + "/runasuser"));
        EXPECT_TRUE(problem.startsWith("is owned by ")) << problem.toStdString();
        EXPECT_TRUE(problem.contains(", not root; has group ")) << problem.toStdString();
    }

    // The type is checked before anything else: a missing path, a symbolic link where a file
    // belongs, and a file where a folder belongs each get their own message.
    ASSERT_TRUE(QFile::remove(sandbox.path(CONFIG)));
    EXPECT_EQ(PieceCheck::problem(pieceAt(CONFIG)), "is missing");
    ASSERT_TRUE(QFile::link(sandbox.root() + "/nowhere", sandbox.path(CONFIG)));
    EXPECT_EQ(PieceCheck::problem(pieceAt(CONFIG)), "is a symbolic link, not a file");
    ASSERT_TRUE(QDir(sandbox.path(SUPPORT)).removeRecursively());
    ASSERT_TRUE(writeFile(sandbox.path(SUPPORT), "x"));
    EXPECT_EQ(PieceCheck::problem(pieceAt(SUPPORT)), "is a file, not a folder");
}

// Two folders made in the same parent get different paths and mode 0700. writeNewFile returns the
// new file's path, or an empty string when it refuses.
TEST(PrivateWorkFolder, IsPrivateUnpredictableAndNeverWritesThroughAnEntry) {
    QTemporaryDir parent;
    QString firstPath;
    {
        const PrivateWorkFolder first(parent.path());
        const PrivateWorkFolder second(parent.path());
        ASSERT_TRUE(first.isValid() && second.isValid());
        EXPECT_NE(first.path(), second.path());
        EXPECT_EQ(modeOf(first.path()) & 07777, 0700u);
        firstPath = first.path();

        const QString written = first.writeNewFile("list.1", "a\nb\n");
        EXPECT_EQ(written, first.path() + "/list.1");
        EXPECT_EQ(readFile(written), "a\nb\n");
        // An existing name is refused and its content kept, so a file is never overwritten.
        EXPECT_TRUE(first.writeNewFile("list.1", "again").isEmpty());
        EXPECT_EQ(readFile(written), "a\nb\n");

        const QString target = parent.path() + "/target";
        ASSERT_TRUE(writeFile(target, "kept"));
        ASSERT_TRUE(QFile::link(target, first.path() + "/link"));
        // A link inside the folder is refused as well, so its target keeps its content.
        EXPECT_TRUE(first.writeNewFile("link", "changed").isEmpty());
        EXPECT_EQ(readFile(target), "kept");
        // A name that leads out of the folder is refused.
        EXPECT_TRUE(first.writeNewFile("../escape", "x").isEmpty());
    }
    // Leaving the block removes the folder but never the target of the link inside it.
    EXPECT_FALSE(QFileInfo::exists(firstPath));
    EXPECT_TRUE(QFileInfo::exists(parent.path() + "/target"));

    // A parent that does not exist gives an invalid folder, and writing into it returns an empty
    // string.
    const PrivateWorkFolder missing(parent.path() + "/no such folder");
    EXPECT_FALSE(missing.isValid());
    EXPECT_TRUE(missing.writeNewFile("x", "y").isEmpty());
}
