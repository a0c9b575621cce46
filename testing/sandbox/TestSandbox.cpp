#include "testing/sandbox/TestSandbox.h"

#include "autostart/Authorise.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"
#include "vbox/VBoxManage.h"

#include <QDir>
#include <QFile>
#include <QProcess>

TestSandbox::TestSandbox(const QStringList& users)
    : m_dir(QDir::tempPath() + "/bramblet-test-XXXXXX") {
    m_savedBundle = qgetenv("BRAMBLET_BUNDLE");
    m_savedSettings = qgetenv("BRAMBLET_SETTINGS");
    m_savedPrivileges = qgetenv("BRAMBLET_PRIVILEGES");
    if (!m_dir.isValid())
        return;
    const QString r = root();
    SystemPaths::setSandboxRoot(r);
    qputenv("BRAMBLET_BUNDLE", bundle().toLocal8Bit());
    qputenv("BRAMBLET_SETTINGS", (r + "/settings/bramblet.ini").toLocal8Bit());
    qputenv("BRAMBLET_PRIVILEGES", "direct");
    Authorise::shared().setMechanism(makeDirectMechanism());

    writeScript(VBoxManage::toolPath(), "#!/bin/sh\n"
                                        ": \"${VBOXSIM_HOME:=" +
                                            r +
                                            "/home/$(id -un)/.vboxsim}\"\n"
                                            "export VBOXSIM_HOME\n"
                                            "exec " +
                                            shellQuoted(QStringLiteral(VBOXSIM_PATH)) +
                                            " \"$@\"\n");
    writeScript(bundle() + "/libexec/bramblet/runasuser",
                "#!/bin/sh\n"
                "if [ $# -ne 2 ]; then echo 'runasuser: expected a user and a command line' >&2; "
                "exit 2; fi\n"
                "VBOXSIM_HOME=\"" +
                    r +
                    "/home/$1/.vboxsim\"\n"
                    "export VBOXSIM_HOME\n"
                    "exec /bin/sh -c \"$2\"\n");
    writeScript(bundle() + "/share/bramblet/vboxusers.sh",
                "#!/bin/sh\ncat " + shellQuoted(r + "/users.txt") + " 2>/dev/null\n");
    writeScript(r + "/usr/sbin/chown",
                "#!/bin/sh\necho \"$*\" >> " + shellQuoted(r + "/chown.calls") + "\n");
    writeScript(r + "/bin/launchctl",
                "#!/bin/sh\necho \"$*\" >> " + shellQuoted(r + "/launchctl.calls") + "\n");
    // The launch daemon files the program ships, when the build has them.
    const QString shipped = QStringLiteral(BRAMBLET_BUILD_DATA_DIR);
    for (const QString& name : {QStringLiteral("org.virtualbox.vboxautostart.plist"),
                                QStringLiteral("VBoxAutostartDarwin.sh")})
        QFile::copy(shipped + '/' + name, bundle() + "/share/bramblet/" + name);
    // The system folder that every macOS host has; install copies into it.
    QDir().mkpath(r + "/Library/LaunchDaemons");
    setUsers(users);
}

TestSandbox::~TestSandbox() {
    SystemPaths::setSandboxRoot(QString());
    qputenv("BRAMBLET_BUNDLE", m_savedBundle);
    qputenv("BRAMBLET_SETTINGS", m_savedSettings);
    qputenv("BRAMBLET_PRIVILEGES", m_savedPrivileges);
    if (m_savedBundle.isEmpty())
        qunsetenv("BRAMBLET_BUNDLE");
    if (m_savedSettings.isEmpty())
        qunsetenv("BRAMBLET_SETTINGS");
    if (m_savedPrivileges.isEmpty())
        qunsetenv("BRAMBLET_PRIVILEGES");
}

QString TestSandbox::bundle() const {
    return root() + "/bundle";
}

QString TestSandbox::userHome(const QString& user) const {
    return root() + "/home/" + user;
}

void TestSandbox::setUsers(const QStringList& users) {
    QFile file(root() + "/users.txt");
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write((users.join('\n') + '\n').toUtf8());
}

QString TestSandbox::vbox(const QString& user, const QStringList& arguments, int* exitCode) const {
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("VBOXSIM_HOME", userHome(user) + "/.vboxsim");
    env.insert("HOME", userHome(user));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VBOXSIM_PATH), arguments);
    process.waitForFinished(-1);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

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

QString TestSandbox::chownCalls() const {
    QFile file(root() + "/chown.calls");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString TestSandbox::launchctlCalls() const {
    QFile file(root() + "/launchctl.calls");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void TestSandbox::writeScript(const QString& path, const QString& text) const {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(text.toUtf8());
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup |
                            QFile::ExeOther);
    }
}
