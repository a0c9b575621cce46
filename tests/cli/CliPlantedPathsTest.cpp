// SPDX-License-Identifier: GPL-3.0-or-later

// install over whatever was planted at the boot service's paths: links are
// replaced, never followed; what cannot be replaced is reported and fails.
#include "CliFixture.h"

#include "host/HostProfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>

namespace {

enum class Plant { LinkToFile, DanglingLink, LinkToFolder, File, Folder };

struct PlantCase {
    const char* host;
    Plant plant;
    // Every file piece at once, or the folder piece of that path.
    const char* folder = nullptr;
    bool installs = true; // whether install succeeds over it
};

const char* plantName(Plant plant) {
    switch (plant) {
    case Plant::LinkToFile:
        return "LinkToFile";
    case Plant::DanglingLink:
        return "DanglingLink";
    case Plant::LinkToFolder:
        return "LinkToFolder";
    case Plant::File:
        return "File";
    case Plant::Folder:
        return "Folder";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& out, const PlantCase& c) {
    return out << c.host << " " << plantName(c.plant) << " at "
               << (c.folder ? c.folder : "every file");
}

// Every entry beneath the folder with what it holds (content, link target or
// "folder") and its mode, not following links.
QMap<QString, QString> snapshot(const QString& folder) {
    QMap<QString, QString> seen;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        const QString what = info.isSymLink() ? "link " + info.symLinkTarget()
                             : info.isDir()   ? QStringLiteral("folder")
                                              : readFile(path);
        seen.insert(path, what + " mode " + QString::number(st.st_mode & 07777, 8));
    }
    return seen;
}

class PlantedPaths : public CliTest, public ::testing::WithParamInterface<PlantCase> {
protected:
    PlantedPaths() : CliTest(QString::fromLatin1(GetParam().host)) {}

    QString outside() const { return sandbox.root() + "/outside"; }

    // Puts the planted thing at the path (its folder made first).
    void plant(const QString& path, Plant what) {
        QDir().mkpath(QFileInfo(path).path());
        const QString name = QFileInfo(path).fileName();
        switch (what) {
        case Plant::LinkToFile:
            ASSERT_TRUE(QFile::link(outside() + "/precious", path));
            break;
        case Plant::DanglingLink:
            ASSERT_TRUE(QFile::link(outside() + "/nowhere/" + name, path));
            break;
        case Plant::LinkToFolder:
            ASSERT_TRUE(QFile::link(outside() + "/folder", path));
            break;
        case Plant::File:
            ASSERT_TRUE(writeFile(path, "planted\n"));
            ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions(0x6666)));
            break;
        case Plant::Folder:
            ASSERT_TRUE(QDir().mkpath(path));
            ASSERT_TRUE(writeFile(path + "/kept", "kept\n"));
            break;
        }
    }
};

} // namespace

TEST_P(PlantedPaths, NothingIsWrittenThroughAndWhatCannotBeReplacedFails) {
    const PlantCase& c = GetParam();
    machine("alice", "Web", true);
    ASSERT_TRUE(writeFile(outside() + "/precious", "precious\n"));
    ASSERT_TRUE(QDir().mkpath(outside() + "/folder"));
    ASSERT_TRUE(writeFile(outside() + "/folder/inside", "inside\n"));
    const QMap<QString, QString> before = snapshot(outside());

    const QList<InstalledPiece> pieces = Host::current().installedPieces();
    QStringList planted;
    for (const InstalledPiece& piece : pieces) {
        const bool chosen = c.folder ? piece.path == QLatin1String(c.folder)
                                     : piece.kind == InstalledPiece::Kind::File;
        if (chosen) {
            planted << sandbox.root() + piece.path;
            plant(planted.last(), c.plant);
        }
    }
    // A folder above the pieces (such as /usr/libexec).
    if (planted.isEmpty() && c.folder) {
        planted << sandbox.root() + c.folder;
        plant(planted.last(), c.plant);
    }
    ASSERT_FALSE(planted.isEmpty());
    QMap<QString, QMap<QString, QString>> plantedFolders;
    for (const QString& path : planted)
        plantedFolders.insert(path, snapshot(path));

    const CliRun run = cli({"--host", c.host, "install", "--yes"});

    // Nothing outside the install folders changed, and no dangling target was made.
    EXPECT_EQ(snapshot(outside()), before);
    EXPECT_FALSE(QFileInfo::exists(outside() + "/nowhere"));

    if (c.installs) {
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        // Every piece is real, of its type, with its mode.
        for (const InstalledPiece& piece : pieces) {
            const QString path = sandbox.root() + piece.path;
            const QFileInfo info(path);
            EXPECT_FALSE(info.isSymLink()) << path.toStdString();
            EXPECT_TRUE(piece.kind == InstalledPiece::Kind::File ? info.isFile() : info.isDir())
                << path.toStdString();
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
            if (piece.mode) {
                EXPECT_EQ(st.st_mode & 07777, *piece.mode) << path.toStdString();
            }
            if (piece.kind == InstalledPiece::Kind::File) {
                EXPECT_NE(readFile(path), "planted\n") << path.toStdString();
            }
        }
        EXPECT_EQ(readFile(sandbox.root() + "/etc/vbox/autostart.cfg"), cli({"config"}).out);
        return;
    }

    EXPECT_EQ(run.code, 1) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains("the boot service was not fully installed"))
        << run.err.toStdString();
    for (const QString& path : planted) {
        EXPECT_TRUE(run.err.contains(path + ": is ")) << path.toStdString() << "\n"
                                                      << run.err.toStdString();
        // What could not be replaced is left exactly as it was.
        if (c.plant == Plant::Folder) {
            EXPECT_EQ(snapshot(path), plantedFolders.value(path)) << path.toStdString();
        } else if (c.plant == Plant::File) {
            EXPECT_EQ(readFile(path), "planted\n");
        }
    }
    EXPECT_TRUE(run.err.contains("Check the installed files")) << run.err.toStdString();
}

namespace {

std::vector<PlantCase> plantCases() {
    std::vector<PlantCase> cases;
    const std::pair<const char*, const char*> hosts[] = {
        {"macos", "/Library/Application Support/Bramblet"},
        {"linux", "/usr/libexec/bramblet"},
    };
    for (const auto& [host, ownFolder] : hosts) {
        // At every file piece: a file or link is replaced, a folder is not.
        for (Plant plant :
             {Plant::LinkToFile, Plant::DanglingLink, Plant::LinkToFolder, Plant::File})
            cases.push_back({host, plant, nullptr, true});
        cases.push_back({host, Plant::Folder, nullptr, false});
        // The service's own folder: a link there is replaced by a folder, a file is not.
        for (Plant plant : {Plant::LinkToFile, Plant::DanglingLink, Plant::LinkToFolder})
            cases.push_back({host, plant, ownFolder, true});
        cases.push_back({host, Plant::File, ownFolder, false});
        // /etc/vbox holds VirtualBox's own files: nothing there is replaced or followed.
        for (Plant plant :
             {Plant::LinkToFile, Plant::DanglingLink, Plant::LinkToFolder, Plant::File})
            cases.push_back({host, plant, "/etc/vbox", false});
    }
    // A folder above the pieces: a link there is never gone through either,
    // nor is a file taken for a folder.
    for (Plant plant : {Plant::LinkToFolder, Plant::DanglingLink, Plant::File}) {
        cases.push_back({"linux", plant, "/usr/libexec", false});
        cases.push_back({"linux", plant, "/etc/systemd", false});
        cases.push_back({"macos", plant, "/Library/Application Support", false});
    }
    return cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Hosts, PlantedPaths, ::testing::ValuesIn(plantCases()),
                         [](const ::testing::TestParamInfo<PlantCase>& info) {
                             const PlantCase& c = info.param;
                             QString where = c.folder ? QString::fromLatin1(c.folder)
                                                      : QStringLiteral("EveryFile");
                             where.remove(QRegularExpression("[^A-Za-z]"));
                             return QStringLiteral("%1_%2_%3")
                                 .arg(QString::fromLatin1(c.host),
                                      QString::fromLatin1(plantName(c.plant)), where)
                                 .toStdString();
                         });

namespace {

// The name of a case whose host and place the suite's name already tell.
std::string plantAndIndex(const ::testing::TestParamInfo<PlantCase>& info) {
    return QStringLiteral("%1_%2")
        .arg(QString::fromLatin1(plantName(info.param.plant)), QString::number(info.index))
        .toStdString();
}

// Linux: what keeps the unit file from being put in place (planted at its
// path or at its folder) also keeps it from being enabled or started.
class UnitNotPlaced : public PlantedPaths {};

} // namespace

TEST_P(UnitNotPlaced, IsNeitherEnabledNorStarted) {
    const PlantCase& c = GetParam();
    machine("alice", "Web", true);
    ASSERT_TRUE(QDir().mkpath(outside() + "/folder"));
    const QMap<QString, QString> before = snapshot(outside());
    plant(sandbox.root() + c.folder, c.plant);

    const CliRun run = cli({"--host", "linux", "install", "--yes", "--start-vms"});

    EXPECT_EQ(run.code, 1) << run.out.toStdString();
    EXPECT_EQ(sandbox.systemctlCalls().toStdString(), "daemon-reload\n");
    for (const char* action : {"enable", "start"}) {
        // The tool's path is quoted inside the sandbox: matched from the action on.
        const QString skipped = QString(action) + " bramblet-vboxautostart.service: not run: the "
                                                  "unit's drop-in was not put in place";
        EXPECT_TRUE(run.err.contains(skipped)) << action << "\n" << run.err.toStdString();
    }
    EXPECT_EQ(snapshot(outside()), before);
    EXPECT_EQ(cli({"status", "--json"}).json()["enabled"], false);
}

INSTANTIATE_TEST_SUITE_P(
    Linux, UnitNotPlaced,
    ::testing::Values(
        PlantCase{"linux", Plant::Folder,
                  "/etc/systemd/system/bramblet-vboxautostart.service.d/bramblet.conf", false},
        PlantCase{"linux", Plant::LinkToFolder, "/etc/systemd/system", false},
        PlantCase{"linux", Plant::File, "/etc/systemd/system", false}),
    plantAndIndex);

namespace {

// macOS: what keeps the launch daemon's property list from being put in place
// also keeps it from being loaded.
class DaemonNotPlaced : public PlantedPaths {};

} // namespace

TEST_P(DaemonNotPlaced, IsNotLoaded) {
    const PlantCase& c = GetParam();
    machine("alice", "Web", true);
    ASSERT_TRUE(QDir().mkpath(outside() + "/folder"));
    const QMap<QString, QString> before = snapshot(outside());
    // The sandbox comes with an empty /Library/LaunchDaemons.
    ASSERT_TRUE(QDir(sandbox.root() + c.folder).removeRecursively());
    plant(sandbox.root() + c.folder, c.plant);

    const CliRun run = cli({"--host", "macos", "install", "--yes", "--start-vms"});

    EXPECT_EQ(run.code, 1) << run.out.toStdString();
    for (const QString& call : sandbox.launchctlCalls().split('\n'))
        EXPECT_FALSE(call.startsWith("load")) << call.toStdString();
    // The command is quoted for runasuser: matched across its quotes.
    const QRegularExpression skipped(
        "launchctl\\S* load \\S*org\\.virtualbox\\.vboxautostart\\.plist\\S*: not run: the "
        "launch daemon's property list was not put in place");
    EXPECT_TRUE(run.err.contains(skipped)) << run.err.toStdString();
    EXPECT_EQ(snapshot(outside()), before);
}

INSTANTIATE_TEST_SUITE_P(
    MacOS, DaemonNotPlaced,
    ::testing::Values(PlantCase{"macos", Plant::Folder,
                                "/Library/LaunchDaemons/org.virtualbox.vboxautostart.plist", false},
                      PlantCase{"macos", Plant::LinkToFolder, "/Library/LaunchDaemons", false},
                      PlantCase{"macos", Plant::File, "/Library/LaunchDaemons", false}),
    plantAndIndex);

namespace {

// Uninstall once a folder holding installed pieces has become a link (to where
// the folder went, or dangling): the link is never gone through.
class LinkedFolder : public PlantedPaths {};

} // namespace

TEST_P(LinkedFolder, UninstallLeavesWhatIsBehindItAndRemovesTheRest) {
    const PlantCase& c = GetParam();
    machine("alice", "Web", true);
    ASSERT_EQ(cli({"--host", c.host, "install", "--yes"}).code, 0);
    const QString folder = QString::fromLatin1(c.folder);
    const QString linked = sandbox.root() + folder;
    ASSERT_TRUE(QDir().mkpath(outside()));
    if (c.plant == Plant::DanglingLink) {
        ASSERT_TRUE(QDir(linked).removeRecursively());
        ASSERT_TRUE(QFile::link(outside() + "/nowhere", linked));
    } else {
        ASSERT_TRUE(QDir().rename(linked, outside() + "/moved"));
        ASSERT_TRUE(QFile::link(outside() + "/moved", linked));
    }
    // systemctl disable, systemd's own tool, still drops its enable link in there.
    const auto unlessEnableLink = [](QMap<QString, QString> seen) {
        seen.removeIf([](const auto& entry) { return entry.key().contains(".wants/"); });
        return seen;
    };
    const QMap<QString, QString> before = unlessEnableLink(snapshot(outside()));

    const CliRun run = cli({"--host", c.host, "uninstall", "--yes"});

    EXPECT_EQ(run.code, 1) << run.out.toStdString();
    const QList<InstalledPiece> pieces = Host::current().installedPieces();
    for (const InstalledPiece& piece : pieces) {
        if (QFileInfo(piece.path).path() == folder) {
            EXPECT_TRUE(run.err.contains(sandbox.root() + piece.path + ": not removed: " + linked +
                                         " is a symbolic link"))
                << piece.path.toStdString() << "\n"
                << run.err.toStdString();
        }
    }
    EXPECT_EQ(unlessEnableLink(snapshot(outside())), before);
    EXPECT_FALSE(QFileInfo::exists(outside() + "/nowhere"));
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    // The rest of the service is gone all the same.
    for (const InstalledPiece& piece : pieces) {
        const bool removable = piece.kind == InstalledPiece::Kind::File || piece.ownFolder;
        if (removable && piece.path != folder && !piece.path.startsWith(folder + "/")) {
            EXPECT_FALSE(QFileInfo::exists(sandbox.root() + piece.path))
                << piece.path.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, LinkedFolder,
    ::testing::Values(PlantCase{"macos", Plant::LinkToFolder, "/etc/vbox"},
                      PlantCase{"linux", Plant::LinkToFolder, "/etc/vbox"},
                      PlantCase{"macos", Plant::DanglingLink, "/etc/vbox"},
                      PlantCase{"macos", Plant::LinkToFolder, "/Library/LaunchDaemons"},
                      PlantCase{"macos", Plant::LinkToFolder, "/Library/Application Support"},
                      PlantCase{"linux", Plant::LinkToFolder, "/etc/systemd/system"},
                      PlantCase{"linux", Plant::LinkToFolder, "/usr/libexec"}),
    [](const ::testing::TestParamInfo<PlantCase>& info) {
        QString where = QString::fromLatin1(info.param.folder);
        where.remove(QRegularExpression("[^A-Za-z]"));
        return QStringLiteral("%1_%2_%3")
            .arg(QString::fromLatin1(info.param.host),
                 QString::fromLatin1(plantName(info.param.plant)), where)
            .toStdString();
    });

namespace {

class UmaskInstall : public CliTest, public ::testing::WithParamInterface<const char*> {
protected:
    UmaskInstall() : CliTest(QString::fromLatin1(GetParam())) {}
};

// Every folder on the way to each piece that did not exist before.
QStringList missingFoldersOnTheWay(const QString& root, const QList<InstalledPiece>& pieces) {
    QStringList missing;
    for (const InstalledPiece& piece : pieces) {
        QString folder =
            piece.kind == InstalledPiece::Kind::Folder ? piece.path : QFileInfo(piece.path).path();
        for (; folder != "/"; folder = QFileInfo(folder).path())
            if (!QFileInfo::exists(root + folder) && !missing.contains(folder))
                missing << folder;
    }
    return missing;
}

} // namespace

// Under umask 000, with the folders above the pieces missing, every folder
// and file the install makes gets its owner and mode explicitly: none is
// writable by anyone but its owner.
TEST_P(UmaskInstall, EveryFolderAndFileMadeHasItsOwnerAndMode) {
    machine("alice", "Web", true);
    const QList<InstalledPiece> pieces = Host::current().installedPieces();
    const QStringList made = missingFoldersOnTheWay(sandbox.root(), pieces);
    ASSERT_FALSE(made.isEmpty());

    const mode_t before = ::umask(0);
    const CliRun run = cli({"--host", GetParam(), "install", "--yes"});
    ::umask(before);
    ASSERT_EQ(run.code, 0) << run.err.toStdString();

    const QString chowned = sandbox.chownCalls();
    QStringList checked = made;
    for (const InstalledPiece& piece : pieces)
        checked << piece.path;
    for (const QString& path : checked) {
        SCOPED_TRACE(path.toStdString());
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(sandbox.root() + path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u)
            << QString::number(st.st_mode, 8).toStdString();
    }
    for (const QString& folder : made) {
        EXPECT_TRUE(QRegularExpression("^(?:-R )?root:(?:root|wheel|admin) " +
                                           QRegularExpression::escape(sandbox.root() + folder) +
                                           "$",
                                       QRegularExpression::MultilineOption)
                        .match(chowned)
                        .hasMatch())
            << folder.toStdString() << " given to root:\n"
            << chowned.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, UmaskInstall, ::testing::Values("linux", "macos"));
