// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

// The command log is appended to as a plain file; a link at its path (to a
// file, a missing file or a folder) is never written through, and whatever it
// names stays as it was.
TEST(CommandLog, IsNeverWrittenThroughALink) {
    struct Case {
        const char* what;
        const char* target; // relative to the test folder; null: no link, the log itself
    };
    const Case cases[] = {
        {"a plain file", nullptr},
        {"a link to a file", "precious"},
        {"a dangling link", "nowhere"},
        {"a link to a folder", "folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString logs = dir.filePath("logs");
        ASSERT_TRUE(QDir().mkpath(logs));
        ASSERT_TRUE(QDir().mkpath(dir.filePath("folder")));
        QFile precious(dir.filePath("precious"));
        ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
        precious.write("precious\n");
        precious.close();
        const QString path = logs + "/" + Logger::TMP_LOG;
        if (c.target) {
            ASSERT_TRUE(QFile::link(dir.filePath(c.target), path));
        }
        ASSERT_EQ(setenv("BRAMBLET_LOG_DIR", QFile::encodeName(logs).constData(), 1), 0);

        log("a line\nof two", Logger::TMP_LOG);
        unsetenv("BRAMBLET_LOG_DIR");

        EXPECT_EQ(contents(dir.filePath("precious")), "precious\n");
        EXPECT_FALSE(QFile::exists(dir.filePath("nowhere")));
        EXPECT_TRUE(QDir(dir.filePath("folder")).isEmpty());
        if (!c.target) {
            EXPECT_TRUE(contents(path).endsWith(" a line\\nof two\n"))
                << contents(path).toStdString();
            EXPECT_EQ(QFile(path).permissions() & (QFile::WriteGroup | QFile::WriteOther), 0);
        } else {
            EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the link stays a link";
        }
    }
}
