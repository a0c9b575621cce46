#include "VBoxTestRoot.h"

#include "support/Log.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"
#include "vbox/VBoxManage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

QString readTextFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

VBoxTestRoot::VBoxTestRoot()
    : m_dir(QDir::tempPath() + "/bramblet-vbox-XXXXXX"), m_savedSimHome(qgetenv("VBOXSIM_HOME")),
      m_simHomeWasSet(qEnvironmentVariableIsSet("VBOXSIM_HOME")),
      m_savedLogDir(qgetenv("BRAMBLET_LOG_DIR")),
      m_logDirWasSet(qEnvironmentVariableIsSet("BRAMBLET_LOG_DIR")) {
    if (!m_dir.isValid())
        return;
    // Other users (the privileged tests) must reach the tool inside it.
    QFile::setPermissions(root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::ExeOther);
    SystemPaths::setSandboxRoot(root());
    qputenv("VBOXSIM_HOME", (root() + "/state").toLocal8Bit());
    qunsetenv("BRAMBLET_LOG_DIR");
    const QString tool = VBoxManage::toolPath();
    QDir().mkpath(QFileInfo(tool).absolutePath());
    m_valid = QFile::copy(QStringLiteral(VBOXSIM_PATH), tool);
}

VBoxTestRoot::~VBoxTestRoot() {
    SystemPaths::setSandboxRoot(QString());
    if (m_simHomeWasSet)
        qputenv("VBOXSIM_HOME", m_savedSimHome);
    else
        qunsetenv("VBOXSIM_HOME");
    if (m_logDirWasSet)
        qputenv("BRAMBLET_LOG_DIR", m_savedLogDir);
}

VBoxTestRoot::Result VBoxTestRoot::sim(const QStringList& arguments) const {
    QProcess process;
    process.start(QStringLiteral(VBOXSIM_PATH), arguments);
    process.waitForFinished(-1);
    Result result;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QString VBoxTestRoot::createVM(const QString& name) const {
    const Result created =
        sim({"createvm", "--name", name, "--basefolder", vmFolder(), "--register"});
    for (const QString& line : created.out.split('\n'))
        if (line.startsWith("UUID: "))
            return line.mid(6);
    return {};
}

void VBoxTestRoot::useStub(const QMap<QString, QString>& outputByCommand) {
    QString script = "#!/bin/sh\n"
                     "calls=" +
                     shellQuoted(root() + "/stub.calls") +
                     "\n"
                     "for a in \"$@\"; do printf '%s\\037' \"$a\" >> \"$calls\"; done\n"
                     "printf '\\036' >> \"$calls\"\n";
    for (auto it = outputByCommand.cbegin(); it != outputByCommand.cend(); ++it) {
        const QString file = root() + "/stub-" + it.key() + ".out";
        writeFile(file, it.value().toUtf8());
        script +=
            "[ \"$1\" = " + shellQuoted(it.key()) + " ] && exec cat " + shellQuoted(file) + "\n";
    }
    script += "exit 1\n";
    const QString tool = VBoxManage::toolPath();
    QFile::remove(tool);
    writeFile(tool, script.toUtf8());
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QList<QStringList> VBoxTestRoot::stubCalls() const {
    QList<QStringList> calls;
    const QString recorded = readTextFile(root() + "/stub.calls");
    for (const QString& call : recorded.split(QChar(0x1e), Qt::SkipEmptyParts)) {
        QStringList arguments = call.split(QChar(0x1f));
        arguments.removeLast(); // each argument ends with the separator
        calls.append(arguments);
    }
    return calls;
}

QStringList VBoxTestRoot::logEntries() const {
    return readTextFile(Logger::logFolder() + "/" + Logger::TMP_LOG)
        .split('\n', Qt::SkipEmptyParts);
}
