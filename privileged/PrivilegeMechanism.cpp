// SPDX-License-Identifier: GPL-3.0-or-later

#include "privileged/PrivilegeMechanism.h"

#include "privileged/AdminProtocol.h"
#include "support/BundlePaths.h"
#include "support/ChildProcess.h"
#include "support/SystemPaths.h"

#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// argv for posix_spawn: the tool, the arguments, then a null entry. The byte
// arrays must outlive the returned pointers.
std::vector<char*> argvFor(const QByteArray& tool, const QList<QByteArray>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(tool.constData()));
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    return argv;
}

// Starts the program with standard input from /dev/null (nothing may hang on a
// terminal that a desktop program does not have, and no command may read the
// administrator's) and no descriptor of ours beyond 2; standard output and
// standard error stay ours unless `quiet`.
bool spawn(const QByteArray& tool, const QList<QByteArray>& arguments,
           const QList<QByteArray>& extraEnvironment, pid_t& pid, bool quiet = false) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // Last: nothing else of ours (a terminal, a settings file, a socket) goes with it.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    std::vector<char*> argv = argvFor(tool, arguments);
    std::vector<QByteArray> environment = environmentWith(extraEnvironment);
    std::vector<char*> envp;
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const int error =
        posix_spawn(&pid, tool.constData(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0;
}

// Runs a program to its end; true when it exited with status 0.
bool succeeds(const QByteArray& tool, const QList<QByteArray>& arguments,
              const QList<QByteArray>& extraEnvironment = {}, bool quiet = false) {
    pid_t pid = -1;
    if (!spawn(tool, arguments, extraEnvironment, pid, quiet))
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// We are root already: every request is granted and commands run as they are.
class DirectMechanism : public PrivilegeMechanism {
public:
    bool requestRights(bool) override { return true; }
    bool launch(const QByteArray& tool, const QList<QByteArray>& arguments,
                ChildProcess& child) override {
        return launchDirect(tool, arguments, child);
    }
};

// sudo keeps the granted right in its credential cache. The password goes from
// the askpass dialog straight to sudo; it never passes through this program.
class SudoMechanism : public PrivilegeMechanism {
public:
    explicit SudoMechanism(bool adviseSudo)
        : m_adviseSudo(adviseSudo), m_startToken(startToken()),
          m_startLine(QStringLiteral("bramblet-started ") + QString::fromLatin1(m_startToken)) {}

    bool requestRights(bool interactive) override {
        // The quiet check failing is expected before the first dialog; sudo's
        // complaint about it would only be noise.
        if (!interactive)
            return succeeds(sudo(), {"-n", "-v"}, {}, true);
        // The dialog needs a display: without one it could only fail.
        if (!hasGraphicalSession())
            return false;
        const auto askpass = Path::executablePath(QStringLiteral("bramblet-askpass"));
        if (!askpass)
            return false;
        QList<QByteArray> arguments{"-A"};
        if (!m_prompt.isEmpty()) {
            // sudo expands %-sequences in its prompt.
            QByteArray prompt = m_prompt;
            arguments << "-p" << prompt.replace('%', "%%");
        }
        arguments << "-v";
        return succeeds(sudo(), arguments, {"SUDO_ASKPASS=" + askpass->toLocal8Bit()});
    }

    // sudo exits with status 1 both when it refuses a command and when the
    // command exits with 1, and it may refuse after a right checked moments ago
    // (the credential lapsed meanwhile). So the helper first writes the start
    // line to standard error (--announce): sudo's refusal can never print that
    // line, and nothing of the operation runs unless it was written. Only the
    // helper is ever run this way, with its argument list.
    bool launch(const QByteArray& tool, const QList<QByteArray>& arguments,
                ChildProcess& child) override {
        if (!isAdminHelper(tool))
            return false;
        QList<QByteArray> sudoArguments{"-n", "--", tool, "--announce", m_startToken};
        sudoArguments += arguments;
        return launchDirect(sudo(), sudoArguments, child);
    }

    // Without the start line nothing of the command ran; status 1 is then
    // sudo's refusal (the credential cache expired, a rule allowing only some
    // commands). With it the command ran, and its own status and output are
    // the outcome.
    std::optional<QString> refusal(const QByteArray& tool, const QList<QByteArray>& arguments,
                                   ToolOutcome& outcome) override {
        (void)tool;
        (void)arguments;
        if (takeLine(outcome.errorOutput, m_startLine))
            return std::nullopt;
        if (outcome.exitStatus != 1 || outcome.timedOutAfter != 0)
            return std::nullopt;
        const QString message = outcome.errorOutput.trimmed();
        return message.isEmpty() ? QStringLiteral("sudo refused to run the command") : message;
    }

    void setPrompt(const QByteArray& prompt) override { m_prompt = prompt; }

    QString refusedRights() const override {
        return m_adviseSudo
                   ? QStringLiteral("this needs administrator rights: run it again with sudo")
                   : PrivilegeMechanism::refusedRights();
    }

private:
    static QByteArray sudo() {
        return SystemPaths::tool(QStringLiteral("/usr/bin/sudo")).toLocal8Bit();
    }

    // Random for each mechanism: a command's own text (a machine name in it)
    // cannot hold the start line sudo would quote back when refusing it.
    static QByteArray startToken() {
        quint64 words[2];
        QRandomGenerator::system()->fillRange(words);
        return QByteArray::number(words[0], 16) + QByteArray::number(words[1], 16);
    }

    // Removes the first line of `text` that is exactly `line`; true when one was.
    static bool takeLine(QString& text, const QString& line) {
        for (qsizetype from = 0; from < text.size();) {
            const qsizetype end = text.indexOf(QLatin1Char('\n'), from);
            if (end < 0)
                return false;
            if (QStringView(text).sliced(from, end - from) == line) {
                text.remove(from, end - from + 1);
                return true;
            }
            from = end + 1;
        }
        return false;
    }

    bool m_adviseSudo;
    QByteArray m_prompt;
    const QByteArray m_startToken;
    const QString m_startLine;
};

// pkexec asks the session's polkit agent and starts the helper the action
// names, which runs the command. It exits with 127 when the rights were
// refused or it could not ask (no agent), 126 when the dialog was dismissed,
// each time with a message of its own on standard error.
class PkexecMechanism : public PrivilegeMechanism {
public:
    PkexecMechanism(const QString& pkexec, const QString& helper)
        : m_pkexec(pkexec.toLocal8Bit()), m_helper(helper.toLocal8Bit()) {}

    bool requestRights(bool interactive) override {
        // polkit keeps the right granted at the first request for a while; a
        // command run after that asks again through the agent by itself.
        if (m_granted || !interactive)
            return m_granted;
        m_granted = checkWithHelper();
        return m_granted;
    }

    bool commandsAsk() const override { return true; }

    // pkexec runs only the helper the action names, with its argument list.
    bool launch(const QByteArray& tool, const QList<QByteArray>& arguments,
                ChildProcess& child) override {
        if (tool != m_helper)
            return false;
        QList<QByteArray> pkexecArguments{m_helper};
        pkexecArguments += arguments;
        return launchDirect(m_pkexec, pkexecArguments, child);
    }

    QString refusedRights() const override {
        const QString why = m_lastError;
        if (why.contains(QStringLiteral("textual authentication agent")) ||
            why.contains(QStringLiteral("No authentication agent")))
            return noAgentMessage();
        if (m_lastStatus == 126)
            return QStringLiteral("the request for administrator rights was dismissed");
        if (why.contains(QStringLiteral("Not authorized")))
            return QStringLiteral("administrator rights refused: polkit did not authorize "
                                  "this account");
        return why.isEmpty()
                   ? QStringLiteral("pkexec could not obtain administrator rights")
                   : QStringLiteral("pkexec could not obtain administrator rights: ") + why;
    }

    void sessionFailed(int exitStatus, const QString& error) override {
        m_lastStatus = exitStatus;
        m_lastError = error.trimmed();
    }

    std::optional<QString> refusal(const QByteArray& tool, const QList<QByteArray>& arguments,
                                   ToolOutcome& outcome) override {
        (void)tool;
        (void)arguments;
        if (outcome.timedOutAfter != 0 || (outcome.exitStatus != 126 && outcome.exitStatus != 127))
            return std::nullopt;
        const QString message = outcome.errorOutput.trimmed();
        static const QStringList pkexecErrors{
            QStringLiteral("Error executing command as another user"),
            QStringLiteral("Error creating textual authentication agent"),
            QStringLiteral("Error checking for authorization")};
        if (std::none_of(pkexecErrors.begin(), pkexecErrors.end(),
                         [&](const QString& error) { return message.startsWith(error); }))
            return std::nullopt;
        m_granted = false;
        sessionFailed(outcome.exitStatus, message);
        return message;
    }

private:
    // "pkexec HELPER --check", keeping what pkexec said when it fails.
    bool checkWithHelper() {
        ChildProcess child;
        if (!launchDirect(m_pkexec, {m_helper, "--check"}, child))
            return false;
        const ToolOutcome outcome = collectChild(child, 0);
        sessionFailed(outcome.exitStatus, outcome.errorOutput);
        return outcome.succeeded();
    }

    QByteArray m_pkexec;
    QByteArray m_helper;
    QString m_lastError;
    int m_lastStatus = 0;
    // Refusals are seen by the commands, which run on several threads.
    std::atomic<bool> m_granted = false;
};

} // namespace

bool isAdminHelper(const QByteArray& tool) {
    return tool.endsWith('/' + AdminProtocol::kHelperName.toUtf8());
}

QString noAgentMessage() {
    return QStringLiteral("no polkit authentication agent runs in this session, so nobody can be "
                          "asked for administrator rights here (nobody refused them); run "
                          "'sudo bramblet-cli' from a terminal, or start the window in a desktop "
                          "session with an agent");
}

bool launchDirect(const QByteArray& tool, const QList<QByteArray>& arguments, ChildProcess& child) {
    return spawnChild(tool, arguments, child);
}

std::unique_ptr<PrivilegeMechanism> makeDirectMechanism() {
    return std::make_unique<DirectMechanism>();
}

std::unique_ptr<PrivilegeMechanism> makeSudoMechanism(bool adviseSudo) {
    return std::make_unique<SudoMechanism>(adviseSudo);
}

std::unique_ptr<PrivilegeMechanism> makePkexecMechanism(const QString& pkexec,
                                                        const QString& helper) {
    return std::make_unique<PkexecMechanism>(pkexec, helper);
}

bool hasGraphicalSession() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

std::unique_ptr<PrivilegeMechanism> makeDefaultMechanism() {
    if (geteuid() == 0)
        return makeDirectMechanism();
    // The demo runs without root inside its sandbox: nothing real is touched there.
    if (SystemPaths::isSandboxed() && qgetenv("BRAMBLET_PRIVILEGES") == "direct")
        return makeDirectMechanism();
    return makeSudoMechanism(true);
}
