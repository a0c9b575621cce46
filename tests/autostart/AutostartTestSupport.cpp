// SPDX-License-Identifier: GPL-3.0-or-later

#include "AutostartTestSupport.h"

#include "privileged/Authorise.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The tool is ignored and only the last argument is kept, which is the command text when the shell
// runs as /bin/sh -c <command>; an empty argument list records an empty string. The callback sees
// each text before launch returns.
bool RecordingMechanism::launch(const QByteArray&, const QList<QByteArray>& arguments,
                                ChildProcess& child) {
    // The shell is started as /bin/sh -c <command>.
    const QString command = arguments.isEmpty() ? QString() : QString::fromUtf8(arguments.last());
    m_commands->append(command);
    if (m_onCommand)
        m_onCommand(command);
    // The child is /bin/true with no arguments, so the caller sees a launched process that
    // succeeds without the command being run.
    return launchDirect("/bin/true", {}, child);
}

TestBundle::TestBundle(const QString& folder, bool withRunasuser)
    : m_root(folder), m_env("BRAMBLET_BUNDLE", folder) {
    const QString data = m_root + "/" AUTOSTART_DATA_SUBDIR "/";
    for (const char* name : {"org.virtualbox.vboxautostart.plist", "VBoxAutostartDarwin.sh"}) {
        QDir().mkpath(data);
        QFile::copy(QStringLiteral(AUTOSTART_RESOURCES_DIR "/") + name, data + name);
    }
    if (withRunasuser)
        writeExecutable(runasuser(), "#!/bin/sh\n"
                                     "[ $# -eq 2 ] || exit 2\n"
                                     "printf '%s\\n' \"$1\" >> " +
                                         shellQuoted(m_root + "/runasuser.calls") +
                                         "\n"
                                         "exec /bin/sh -c \"$2\"\n");
}

QString TestBundle::runasuser() const {
    return m_root + "/" AUTOSTART_LIBEXEC_SUBDIR "/runasuser";
}
QString TestBundle::plist() const {
    return m_root + "/" AUTOSTART_DATA_SUBDIR "/org.virtualbox.vboxautostart.plist";
}
QString TestBundle::script() const {
    return m_root + "/" AUTOSTART_DATA_SUBDIR "/VBoxAutostartDarwin.sh";
}

// The blank and single quote in the template make any command naming the root fail unless it
// quotes correctly. If the temporary folder cannot be made, nothing global is changed, so callers
// must check isValid().
AutostartSandbox::AutostartSandbox() : m_dir(QDir::tempPath() + "/bramblet auto's XXXXXX") {
    if (!m_dir.isValid())
        return;
    SystemPaths::setSandboxRoot(root());
    m_settings =
        std::make_unique<ScopedEnv>("BRAMBLET_SETTINGS", root() + "/settings/bramblet.ini");
    m_logs = std::make_unique<ScopedEnv>("BRAMBLET_LOG_DIR", root() + "/logs");
    // A system folder every Mac has; the installation copies into it.
    QDir().mkpath(path("/Library/LaunchDaemons"));
    for (const QString& tool :
         {QStringLiteral("/usr/sbin/chown"), QStringLiteral("/bin/launchctl")})
        writeExecutable(path(tool),
                        "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " +
                            shellQuoted(root() + "/" + QFileInfo(tool).fileName() + ".calls") +
                            "\n");
    Authorise::shared().setMechanism(makeDirectMechanism());
}

// Clears the sandbox root and puts back the default mechanism even when the constructor returned
// early, so later tests start from the global defaults.
AutostartSandbox::~AutostartSandbox() {
    SystemPaths::setSandboxRoot(QString());
    Authorise::shared().setMechanism(makeDefaultMechanism());
}

// One entry per recorded call, in call order; blank lines are dropped by SkipEmptyParts.
QStringList AutostartSandbox::chownCalls() const {
    return readFile(root() + "/chown.calls").split('\n', Qt::SkipEmptyParts);
}

QStringList AutostartSandbox::launchctlCalls() const {
    return readFile(root() + "/launchctl.calls").split('\n', Qt::SkipEmptyParts);
}
