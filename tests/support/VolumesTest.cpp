// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/Volumes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

TEST(VolumeForFile, FindsTheVolumeOfFilesThatAreThereOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.path() + "/a.vbox");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const auto volume = volumeForFile(file.fileName());
    ASSERT_TRUE(volume);
    EXPECT_TRUE(file.fileName().startsWith(*volume)) << volume->toStdString();
    EXPECT_FALSE(volumeForFile(dir.path() + "/gone.vbox"));
    EXPECT_FALSE(volumeForFile(dir.path() + "/no folder/gone.vbox"));
    EXPECT_FALSE(volumeForFile(QString()));
}

// Another user's machines live in a home folder the administrator cannot
// search; their settings file still lies on a volume the boot service needs.
TEST(VolumeForFile, AFileInAFolderWeMayNotSearchLiesOnTheVolumeAboveIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther);
    const QString home = dir.path() + "/home";
    ASSERT_TRUE(QDir().mkpath(home + "/VMs/a"));
    QFile file(home + "/VMs/a/a.vbox");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const auto expected = volumeForFile(home);
    ASSERT_TRUE(expected);
    QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Root may look everywhere, so the look-up runs as nobody when we are root.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(3);
            if (QFile::exists(file.fileName()))
                _exit(4); // the folder is not hidden after all
            const auto hidden = volumeForFile(file.fileName());
            const auto missing = volumeForFile(dir.path() + "/no folder/gone.vbox");
            _exit(hidden == expected && !missing ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}
