// SPDX-License-Identifier: GPL-3.0-or-later

#include "vbox/VBoxManage.h"

#include "host/HostProfile.h"
#include "privileged/Authorise.h"
#include "support/BundlePaths.h"
#include "support/ChildProcess.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"
#include "support/ToolTimeout.h"

#include <pwd.h>
#include <unistd.h>

namespace {

// The words of a text quoted as shellQuoted writes them: blanks part words,
// single and double quotes group, a backslash outside single quotes takes the
// next character as it is. Nothing is expanded.
QStringList shellWords(const QString& text) {
    QStringList words;
    QString word;
    bool inWord = false;
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quote.isNull() &&
            (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n'))) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (!quote.isNull() && c == quote) {
            quote = QChar();
        } else if (quote.isNull() && (c == QLatin1Char('\'') || c == QLatin1Char('"'))) {
            quote = c;
        } else if (c == QLatin1Char('\\') && quote != QLatin1Char('\'') && i + 1 < text.size()) {
            word += text[++i];
        } else {
            word += c;
        }
    }
    if (inWord)
        words << word;
    return words;
}

} // namespace

const QString VBoxManage::RUNASUSER = QStringLiteral("runasuser");

QString VBoxManage::toolPath() {
    return Host::current().vboxManagePath();
}

QString VBoxManage::toolWord() {
    // Inside a sandbox the tool's folder may hold blanks; the real path never does.
    return SystemPaths::isSandboxed() ? shellQuoted(toolPath()) : toolPath();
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
    // Another user's run takes the words apart as the shell would (quotes
    // only; nothing is expanded) and hands them to the helper as a list.
    return runPrivilegedAsUser(QStringList{QStringLiteral("VBoxManage")} + shellWords(arguments),
                               timeout, {});
}

ToolOutcome VBoxManage::read(const QStringList& arguments) const {
    return runProgram(QStringList{toolPath()} + arguments,
                      QStringList{QStringLiteral("VBoxManage")} + arguments,
                      ToolTimeout::seconds(ToolTimeout::kVBoxManageSeconds));
}

ToolOutcome
VBoxManage::runProgram(const QStringList& argv, const QStringList& helperWords, int timeoutSeconds,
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
    return runPrivilegedAsUser(helperWords, timeoutSeconds, onOutput);
}

ToolOutcome VBoxManage::runPrivilegedAsUser(
    const QStringList& helperWords, int timeoutSeconds,
    const std::function<void(const char*, std::size_t)>& onOutput) const {
    return Authorise::shared().runOperation(QStringList{QStringLiteral("run-as-user"), m_user} +
                                                helperWords,
                                            {}, timeoutSeconds, onOutput);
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
