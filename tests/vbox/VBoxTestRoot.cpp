// SPDX-License-Identifier: GPL-3.0-or-later

#include "VBoxTestRoot.h"

#include "host/HostProfile.h"
#include "support/Log.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"
#include "vbox/VBoxManage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// m_simHome is initialised after m_dir, as the header declares them, so VBOXSIM_HOME points into a
// directory that already exists.
VBoxTestRoot::VBoxTestRoot()
    : m_dir(QDir::tempPath() + "/bramblet-vbox-XXXXXX"),
      m_simHome("VBOXSIM_HOME", m_dir.path() + "/state") {
    // Without a directory nothing global is changed, and isValid() stays false.
    if (!m_dir.isValid())
        return;
    // Other users (the privileged tests) must reach the tool inside it.
    QFile::setPermissions(root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::ExeOther);
    SystemPaths::setSandboxRoot(root());
    // The simulator runs as VirtualBox for macOS, which keeps no autostart
    // database; the Linux build's is tested over TestSandbox's Linux profile.
    Host::select(QStringLiteral("macos"));
    const QString tool = VBoxManage::toolPath();
    // QFile::copy makes no folders and fails on an existing file; only its success sets m_valid.
    QDir().mkpath(QFileInfo(tool).absolutePath());
    m_valid = QFile::copy(QStringLiteral(VBOXSIM_PATH), tool);
}

// The ScopedEnv members restore the environment after this body runs, because members are
// destroyed after it.
VBoxTestRoot::~VBoxTestRoot() {
    SystemPaths::setSandboxRoot(QString());
    Host::select(QString());
}

// Uses the build's simulator rather than the tool's path, so it still works after useStub has
// replaced the tool.
ProcessRun VBoxTestRoot::sim(const QStringList& arguments) const {
    return runProcess(QStringLiteral(VBOXSIM_PATH), arguments);
}

// Returns the text after the 6-character "UUID: " prefix, or an empty string when no line carries
// it.
QString VBoxTestRoot::createVM(const QString& name) const {
    const ProcessRun created =
        sim({"createvm", "--name", name, "--basefolder", vmFolder(), "--register"});
    for (const QString& line : created.out.split('\n'))
        if (line.startsWith("UUID: "))
            return line.mid(6);
    return {};
}

void VBoxTestRoot::useStub(const QMap<QString, QString>& outputByCommand) {
    // Each argument is logged ending in \037 and each call ending in \036, before the dispatch, so
    // unmatched calls are recorded too. The log is only appended to, so calls add up across
    // useStub calls: two reads that each call useStub leave two records.
    QString script = "#!/bin/sh\n"
                     "calls=" +
                     shellQuoted(root() + "/stub.calls") +
                     "\n"
                     "for a in \"$@\"; do printf '%s\\037' \"$a\" >> \"$calls\"; done\n"
                     "printf '\\036' >> \"$calls\"\n";
    // A key equal to $1 prints its file; any other first argument reaches exit 1.
    for (auto it = outputByCommand.cbegin(); it != outputByCommand.cend(); ++it) {
        const QString file = root() + "/stub-" + it.key() + ".out";
        writeFile(file, it.value());
        script +=
            "[ \"$1\" = " + shellQuoted(it.key()) + " ] && exec cat " + shellQuoted(file) + "\n";
    }
    script += "exit 1\n";
    const QString tool = VBoxManage::toolPath();
    QFile::remove(tool);
    writeFile(tool, script);
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QList<QStringList> VBoxTestRoot::stubCalls() const {
    QList<QStringList> calls;
    const QString recorded = readFile(root() + "/stub.calls");
    // 0x1e and 0x1f are the script's \036 and \037, so "list\x1fvms\x1f" splits into list, vms and
    // an empty last part.
    for (const QString& call : recorded.split(QChar(0x1e), Qt::SkipEmptyParts)) {
        QStringList arguments = call.split(QChar(0x1f));
        arguments.removeLast(); // each argument ends with the separator
        calls.append(arguments);
    }
    return calls;
}

QStringList VBoxTestRoot::logEntries() const {
    return readFile(Logger::logFolder() + "/" + Logger::TMP_LOG).split('\n', Qt::SkipEmptyParts);
}
