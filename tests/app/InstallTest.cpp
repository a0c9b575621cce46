// SPDX-License-Identifier: GPL-3.0-or-later

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// `cmake --install` into a fresh prefix: the program finds its helper, its
// scripts, the boot service files and its translations in the installed tree.
TEST(InstalledLayout, ProgramFindsItsFilesBesideIt) {
    // Each run installs into a new, empty temporary directory, which is deleted when prefix goes
    // out of scope.
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QProcess install;
    // Output and error output are merged so that a failed install's message shows cmake's errors
    // together with its normal output.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start("cmake", {"--install", BRAMBLET_BINARY_DIR, "--prefix", prefix.path()});
    // The install is allowed up to two minutes before the test gives up.
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    const QString p = prefix.path();
    for (const QString& file :
         {p + "/bin/bramblet", p + "/libexec/bramblet/runasuser",
          p + "/share/bramblet/vboxusers.sh",
          p + "/share/bramblet/org.virtualbox.vboxautostart.plist",
          p + "/share/bramblet/VBoxAutostartDarwin.sh", p + "/share/bramblet/UpdatePreferences.png",
          p + "/share/bramblet/translations/bramblet_de.qm",
          p + "/share/applications/bramblet.desktop",
          p + "/share/icons/hicolor/scalable/apps/bramblet.svg",
          p + "/share/icons/hicolor/48x48/apps/bramblet.png",
          p + "/share/metainfo/org.bramblet.Bramblet.metainfo.xml"})
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    // Existing is not enough for this script: it must also keep its executable bit in the
    // installed tree.
    EXPECT_TRUE(QFileInfo(p + "/share/bramblet/vboxusers.sh").isExecutable());

    QProcess bramblet;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these variables the installed program has to find its bundle from its own location,
    // not from settings left over from the test run.
    env.remove("BRAMBLET_BUNDLE");
    env.remove("BRAMBLET_ROOT");
    bramblet.setProcessEnvironment(env);
    bramblet.start(p + "/bin/bramblet", {"--print-bundle"});
    ASSERT_TRUE(bramblet.waitForFinished(30000));
    ASSERT_EQ(bramblet.exitCode(), 0);
    const QString report = QString::fromUtf8(bramblet.readAllStandardOutput());
    // canonicalFilePath resolves symbolic links, so the expected lines use the same resolved
    // prefix as the program's report even if the temporary directory is reached through a link.
    const QString canonical = QFileInfo(p).canonicalFilePath();
    for (const QString& line :
         {"bundle: " + canonical, "runasuser: " + canonical + "/libexec/bramblet/runasuser",
          "vboxusers.sh: " + canonical + "/share/bramblet/vboxusers.sh",
          "org.virtualbox.vboxautostart.plist: " + canonical +
              "/share/bramblet/org.virtualbox.vboxautostart.plist",
          "VBoxAutostartDarwin.sh: " + canonical + "/share/bramblet/VBoxAutostartDarwin.sh",
          "translations: " + canonical + "/share/bramblet/translations"})
        EXPECT_TRUE(report.split('\n').contains(line)) << line.toStdString() << "\nin:\n"
                                                       << report.toStdString();
    // "(missing)" appears in the report for any entry whose file was not found, so its absence
    // means every listed file was located.
    EXPECT_FALSE(report.contains("(missing)")) << report.toStdString();
}
