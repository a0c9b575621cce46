// SPDX-License-Identifier: GPL-3.0-or-later

#include "vbox/VBoxManage.h"

#include "host/HostProfile.h"
#include "privileged/Authorise.h"
#include "support/BundlePaths.h"
#include "support/ChildProcess.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"
#include "support/ToolTimeout.h"

#include <QRegularExpression>

#include <pwd.h>
#include <unistd.h>

const QString VBoxManage::RUNASUSER = QStringLiteral("runasuser");

QString VBoxManage::toolPath() {
    return Host::current().vboxManagePath();
}

QString VBoxManage::toolWord() {
    // Inside a sandbox the tool's folder may hold blanks; the real path never does.
    return SystemPaths::isSandboxed() ? shellQuoted(toolPath()) : toolPath();
}

QString VBoxManage::privilegedCommand(const QString& runasuser, const QString& text) const {
    // Both shells exec their one program: no shell waits around for it.
    return QStringLiteral("exec ") + shellQuoted(runasuser) + QLatin1Char(' ') +
           shellQuoted(m_user) + QLatin1Char(' ') + shellQuoted(QStringLiteral("exec ") + text);
}

namespace {

// Nothing of VirtualBox runs while a file that chooses its programs is not root's alone.
std::optional<ToolOutcome> distrusted() {
    const QString why = Host::current().trustProblem();
    if (why.isEmpty())
        return std::nullopt;
    return ToolOutcome::notRun(QStringLiteral("VirtualBox's files are not used: ") + why);
}

} // namespace

ToolOutcome VBoxManage::runForOutcome(const QString& arguments) const {
    if (auto refused = distrusted())
        return *refused;
    const QString toolCommand = toolWord() + QLatin1Char(' ') + arguments;
    const int timeout = ToolTimeout::seconds(ToolTimeout::kVBoxManageSeconds);
    if (m_user == loginName())
        return runShellCommand(QStringLiteral("exec ") + toolCommand, timeout);
    const auto runasuser = Path::executablePath(RUNASUSER);
    if (!runasuser)
        return ToolOutcome::notRun(QStringLiteral("the program's runasuser is missing"));
    return Authorise::shared().run(privilegedCommand(*runasuser, toolCommand), timeout);
}

ToolOutcome VBoxManage::read(const QStringList& arguments) const {
    // Keywords and options stay bare, anything else (a UUID) is quoted, as the
    // callers of runForOutcome write them.
    static const QRegularExpression keyword(QStringLiteral("\\A[a-z-]+\\z"));
    QString text = toolWord();
    for (const QString& argument : arguments)
        text += QLatin1Char(' ') +
                (keyword.match(argument).hasMatch() ? argument : shellQuoted(argument));
    return runProgram(QStringList{toolPath()} + arguments, text,
                      ToolTimeout::seconds(ToolTimeout::kVBoxManageSeconds));
}

ToolOutcome
VBoxManage::runProgram(const QStringList& argv, const QString& text, int timeoutSeconds,
                       const std::function<void(const char*, std::size_t)>& onOutput) const {
    if (auto refused = distrusted())
        return *refused;
    if (m_user == loginName()) {
        QList<QByteArray> arguments;
        for (qsizetype i = 1; i < argv.size(); ++i)
            arguments.append(argv[i].toUtf8());
        const QByteArray program = argv.value(0).toLocal8Bit();
        ChildProcess child;
        if (!spawnChild(program, arguments, child))
            return ToolOutcome::notRun(QStringLiteral("cannot start %1").arg(argv.value(0)));
        return collectChild(child, timeoutSeconds, onOutput);
    }
    const auto runasuser = Path::executablePath(RUNASUSER);
    if (!runasuser)
        return ToolOutcome::notRun(QStringLiteral("the program's runasuser is missing"));
    return Authorise::shared().run(privilegedCommand(*runasuser, text), timeoutSeconds, onOutput);
}

QString loginName() {
    // The reentrant form: machines are read on several threads at once.
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}
