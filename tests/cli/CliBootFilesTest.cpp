// doctor: what the boot runs as root (the scripts, their folders up to /, the
// unit or property list, the configuration) must be writable by root alone;
// otherwise no machine is said to start.
#include "CliFixture.h"

#include "autostart/AutostartConfig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <sys/stat.h>

namespace {

struct Opened {
    const char* host;
    const char* path; // a system path, beneath the sandbox root
    mode_t mode;      // set after the install
    bool startsStill; // a sticky folder keeps others from root's entries in it
};

std::ostream& operator<<(std::ostream& out, const Opened& c) {
    return out << c.host << " " << c.path << " " << std::oct << c.mode;
}

class BootFiles : public CliTest, public ::testing::WithParamInterface<Opened> {
protected:
    BootFiles() : CliTest(QString::fromLatin1(GetParam().host)) {}
};

} // namespace

TEST_P(BootFiles, WritableByOthersMeansNothingWillStart) {
    const Opened& c = GetParam();
    machine("alice", "Web", true);
    ASSERT_EQ(cli({"policy", "default", "allow"}).code, 0);
    ASSERT_EQ(cli({"install", "--yes", "--no-start-vms"}).code, 0);
    CliRun run = cli({"doctor"});
    ASSERT_EQ(run.code, 0) << run.out.toStdString();

    const QString path = sandbox.root() + c.path;
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0) << path.toStdString();
    run = cli({"doctor"});
    if (c.startsStill) {
        EXPECT_EQ(run.code, 0) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("Web (alice): will start")) << run.out.toStdString();
        return;
    }
    EXPECT_EQ(run.code, 1);
    const QString why = path + ", which the boot runs as root, is writable by everyone";
    // A piece an install sets again is fixed by one; a folder above them is not.
    const bool piece = QString(c.path).startsWith("/usr/local/lib/bramblet") ||
                       QString(c.path).endsWith(".service") || QString(c.path).endsWith(".cfg");
    // Writable by everyone above VirtualBox's programs, they are not run for
    // another user either: her machines are not read at all.
    if (QString(c.path) == "/")
        EXPECT_TRUE(run.out.contains("VBoxManage is not run")) << run.out.toStdString();
    else
        EXPECT_TRUE(
            run.out.contains(piece ? "Web (alice): at the next boot it will not start: " + why +
                                         "; after an install of the stored policy it will start\n"
                                   : "Web (alice): will not start: " + why + "\n"))
            << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(": will start")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(why + ": whatever is put there runs as root at the next boot"))
        << run.out.toStdString();

    run = cli({"doctor", "--json"});
    EXPECT_EQ(run.code, 1);
    EXPECT_FALSE(run.json().object()["ok"].toBool());
}

INSTANTIATE_TEST_SUITE_P(
    Table, BootFiles,
    ::testing::Values(Opened{"linux", "/usr/local/lib", 0777, false},
                      Opened{"linux", "/usr/local/lib/bramblet", 0757, false},
                      Opened{"linux", "/usr/local/lib/bramblet/VBoxAutostartLinux.sh", 0757, false},
                      Opened{"linux", "/usr/local/lib/bramblet/runasuser", 0777, false},
                      Opened{"linux", "/etc/systemd/system/bramblet-vboxautostart.service", 0646,
                             false},
                      Opened{"linux", "/etc/vbox/autostart.cfg", 0666, false},
                      Opened{"linux", "/etc", 0777, false}, Opened{"linux", "/", 0777, false},
                      // VirtualBox's database layout, sticky: root's entries stay root's.
                      Opened{"linux", "/etc/vbox", 01777, true},
                      Opened{"macos", "/Library/LaunchDaemons", 0777, false},
                      Opened{"macos", "/Library/Application Support/Bramblet", 0777, false}),
    [](const ::testing::TestParamInfo<Opened>& info) {
        return QStringLiteral("%1_%2").arg(info.param.host).arg(info.index).toStdString();
    });
