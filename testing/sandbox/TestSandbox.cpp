// SPDX-License-Identifier: GPL-3.0-or-later

#include "testing/sandbox/TestSandbox.h"

#include "host/HostProfile.h"
#include "privileged/Authorise.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"
#include "vbox/VBoxManage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Records each call except is-enabled and is-active; enable and disable keep the link
// systemd would make, and is-enabled answers from it; start and stop mark the
// unit active for is-active.
void writeSystemctlStandIn(const QString& r) {
    // The paths are fixed into the script as it is written, quoted. is-enabled and is-active
    // answer before the line that records calls, so they never reach systemctl.calls. They exit 1
    // or 3 when not enabled or not active. enable links to ../UNIT when that unit is in
    // /etc/systemd/system, else to the packaged one. `ln -sf` replaces an earlier link. Any other
    // command is only recorded.
    writeExecutable(r + "/usr/bin/systemctl",
                    "#!/bin/sh\n"
                    "wants=" +
                        shellQuoted(r + "/etc/systemd/system/multi-user.target.wants") +
                        "\n"
                        "units=" +
                        shellQuoted(r + "/usr/lib/systemd/system") + "\n" +
                        "active=" + shellQuoted(r + "/systemctl.active") + "\n" +
                        "case \"$1\" in\n"
                        "is-enabled) if [ -e \"$wants/$2\" ]; then echo enabled; else echo "
                        "disabled; exit 1; fi; exit 0 ;;\n"
                        "is-active) if [ -e \"$active\" ]; then echo active; else echo "
                        "inactive; exit 3; fi; exit 0 ;;\n"
                        "esac\n"
                        "echo \"$*\" >> " +
                        shellQuoted(r + "/systemctl.calls") +
                        "\n"
                        "case \"$1\" in\n"
                        "enable) target=../$2; [ -e \"$wants/../$2\" ] || target=$units/$2\n"
                        "    mkdir -p \"$wants\" && ln -sf \"$target\" \"$wants/$2\" ;;\n"
                        "disable) rm -f \"$wants/$2\" ;;\n"
                        "start) : >\"$active\" ;;\n"
                        "stop) rm -f \"$active\" ;;\n"
                        "esac\n");
}

} // namespace

// If the temporary folder cannot be made, nothing else is set up. The host selection and sandbox
// root stay as they were. They are set first because the tool paths below are asked of the
// selected host and resolved through SystemPaths.
TestSandbox::TestSandbox(const QStringList& users, const QString& host)
    : m_dir(QDir::tempPath() + "/bramblet-test-XXXXXX"), m_host(host) {
    if (!m_dir.isValid())
        return;
    Host::select(host);
    const QString r = root();
    SystemPaths::setSandboxRoot(r);
    // These variables hold while the members live and go back as they were when the sandbox is
    // destroyed.
    m_bundle.emplace("BRAMBLET_BUNDLE", bundle());
    m_settings.emplace("BRAMBLET_SETTINGS", r + "/settings/bramblet.ini");
    m_privileges.emplace("BRAMBLET_PRIVILEGES", QStringLiteral("direct"));
    Authorise::shared().setMechanism(makeDirectMechanism());

    // VirtualBox's two tools where the host profile looks for them, both the
    // simulator, as VirtualBox's build for that host.
    const QString flavour = host == QLatin1String("linux")
                                ? QStringLiteral("VBOXSIM_FLAVOUR=linux; export VBOXSIM_FLAVOUR\n")
                                : QString();
    // Each script names its tool to the simulator and execs it. VBOXSIM_HOME defaults to the
    // running account's home in the sandbox. For example, VBoxManage run by alice uses
    // ROOT/home/alice/.vboxsim, unless VBOXSIM_HOME is already set.
    for (const QString& path :
         {VBoxManage::toolPath(), SystemPaths::resolve(Host::current().vboxAutostartPath())})
        writeExecutable(path, "#!/bin/sh\n"
                              ": \"${VBOXSIM_HOME:=" +
                                  r +
                                  "/home/$(id -un)/.vboxsim}\"\n"
                                  "export VBOXSIM_HOME\n" +
                                  flavour + "VBOXSIM_TOOL=" + QFileInfo(path).fileName() +
                                  " exec " + shellQuoted(QStringLiteral(VBOXSIM_PATH)) +
                                  " \"$@\"\n");
    writeExecutable(
        bundle() + "/libexec/bramblet/runasuser",
        "#!/bin/sh\n"
        "if [ $# -ne 2 ]; then echo 'runasuser: expected a user and a command line' >&2; "
        "exit 2; fi\n"
        "VBOXSIM_HOME=\"" +
            r +
            "/home/$1/.vboxsim\"\n"
            "VBOXSIM_USER=$1\n"
            "export VBOXSIM_HOME VBOXSIM_USER\n"
            "exec /bin/sh -c \"$2\"\n");
    // The real machine reader: the stand-in above starts it as the caller.
    QFile::copy(QStringLiteral(BRAMBLET_READVMS_PATH),
                bundle() + "/libexec/bramblet/" + QFileInfo(BRAMBLET_READVMS_PATH).fileName());
    // The privileged helper, which finds the stand-ins above in the same bundle.
    QFile::copy(QStringLiteral(BRAMBLET_ADMIN_PATH),
                bundle() + "/libexec/bramblet/" + QFileInfo(BRAMBLET_ADMIN_PATH).fileName());
    // Prints users.txt, and nothing when that file is missing, which means no users.
    writeExecutable(bundle() + "/share/bramblet/vboxusers.sh",
                    "#!/bin/sh\ncat " + shellQuoted(r + "/users.txt") + " 2>/dev/null\n");
    writeExecutable(r + "/usr/sbin/chown",
                    "#!/bin/sh\necho \"$*\" >> " + shellQuoted(r + "/chown.calls") + "\n");
    writeExecutable(r + "/bin/launchctl",
                    "#!/bin/sh\necho \"$*\" >> " + shellQuoted(r + "/launchctl.calls") + "\n");
    writeExecutable(r + "/bin/chown",
                    "#!/bin/sh\necho \"$*\" >> " + shellQuoted(r + "/chown.calls") + "\n");
    writeSystemctlStandIn(r);
    // The launch daemon files the program ships, when the build has them.
    const QString shipped = QStringLiteral(BRAMBLET_BUILD_DATA_DIR);
    // QFile::copy does nothing when the source is missing or the target exists. A build without
    // these files leaves them out.
    for (const QString& name :
         {QStringLiteral("org.virtualbox.vboxautostart.plist"),
          QStringLiteral("VBoxAutostartDarwin.sh"), QStringLiteral("VBoxAutostartLinux.sh"),
          QStringLiteral("bramblet-vboxautostart.service")})
        QFile::copy(shipped + '/' + name, bundle() + "/share/bramblet/" + name);
    // The system folder that every macOS host has; install copies into it.
    QDir().mkpath(r + "/Library/LaunchDaemons");
    // Writes users.txt and makes a home for each usable name.
    setUsers(users);
}

// Clears the global state set above. The environment variables are restored afterwards, as the
// members are destroyed after this body.
TestSandbox::~TestSandbox() {
    SystemPaths::setSandboxRoot(QString());
    Host::select(QString());
}

QString TestSandbox::bundle() const {
    return root() + "/bundle";
}

QString TestSandbox::userHome(const QString& user) const {
    return root() + "/home/" + user;
}

// One name per line with a trailing newline; an empty list leaves a file holding one newline.
// Names that could leave /home (empty, ".", ".." or containing '/') stay in users.txt but get no
// home. Homes of users dropped from the list are kept.
void TestSandbox::setUsers(const QStringList& users) {
    writeFile(root() + "/users.txt", users.join('\n') + '\n');
    // Each user has a home of their own, which is how the privileged helper
    // knows the sandbox's users.
    for (const QString& user : users)
        if (!user.isEmpty() && !user.contains(QLatin1Char('/')) && user != QLatin1String("..") &&
            user != QLatin1String("."))
            QDir().mkpath(root() + "/home/" + user);
}

QString TestSandbox::vbox(const QString& user, const QStringList& arguments, int* exitCode) const {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("VBOXSIM_HOME", userHome(user) + "/.vboxsim");
    env.insert("HOME", userHome(user));
    env.insert("VBOXSIM_USER", user);
    if (m_host == QLatin1String("linux"))
        env.insert("VBOXSIM_FLAVOUR", "linux");
    else
        env.remove("VBOXSIM_FLAVOUR");
    const ProcessRun run = runProcess(QStringLiteral(VBOXSIM_PATH), arguments, env);
    if (exitCode)
        *exitCode = run.exitCode;
    return run.out;
}

// The home is made first for the simulator's folder beneath it. The UUID comes from the "UUID:"
// line; the result is empty when there is none.
QString TestSandbox::createVM(const QString& user, const QString& name, const QString& baseFolder) {
    QDir().mkpath(userHome(user));
    QStringList args{"createvm", "--name", name};
    if (!baseFolder.isEmpty())
        args << "--basefolder" << baseFolder;
    args << "--register";
    const QString out = vbox(user, args);
    for (const QString& line : out.split('\n'))
        if (line.startsWith("UUID:"))
            return line.mid(5).trimmed();
    return {};
}

void TestSandbox::setState(const QString& user, const QString& machine, const QString& state) {
    vbox(user, {"simstate", machine, state});
}

// The database path is asked of the simulator on each call, and a folder is set only when none is.
void TestSandbox::setAutostart(const QString& user, const QString& machine, bool on, int delay) {
    // Whoever switched autostart by hand on Linux has set a database path.
    if (m_host == QLatin1String("linux") && databasePath(user).isEmpty()) {
        const QString folder = userHome(user) + "/vbox-autostartdb";
        QDir().mkpath(folder);
        vbox(user, {"setproperty", "autostartdbpath", folder});
    }
    vbox(user, {"modifyvm", machine, "--autostart-enabled", on ? "on" : "off", "--autostart-delay",
                QString::number(delay)});
}

// Splits at the first '=', so values holding '=' stay whole and keep their quotes as printed.
// Lines with no key are skipped, and a repeated key keeps the last value.
QMap<QString, QString> TestSandbox::vmInfo(const QString& user, const QString& machine) const {
    QMap<QString, QString> values;
    const QString out = vbox(user, {"showvminfo", machine, "--machinereadable"});
    for (const QString& line : out.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    return values;
}

QString TestSandbox::chownCalls() const {
    return readFile(root() + "/chown.calls");
}

QString TestSandbox::launchctlCalls() const {
    return readFile(root() + "/launchctl.calls");
}

QString TestSandbox::systemctlCalls() const {
    return readFile(root() + "/systemctl.calls");
}

// The value after the prefix, trimmed; empty when the line is absent.
QString TestSandbox::databasePath(const QString& user) const {
    const QString prefix = "Autostart database path:";
    for (const QString& line : vbox(user, {"list", "systemproperties"}).split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    return {};
}
