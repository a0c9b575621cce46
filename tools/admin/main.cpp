// SPDX-License-Identifier: GPL-3.0-or-later
// bramblet-admin: everything Bramblet does as root, as a fixed set of
// operations, each with checked arguments (privileged/AdminProtocol.h):
//
//   --check                                  the rights are granted: exit 0
//   --serve                                  a session of framed requests
//   [--announce TOKEN] OPERATION ARGUMENT...
//   policy-write BASIS                       the host's policy, on standard input
//   config-write                             /etc/vbox/autostart.cfg, on standard input
//   config-remove                            /etc/vbox/autostart.cfg, when Bramblet's
//   install MACHINES [options]               the boot service, all or nothing (AdminInstall.h)
//   uninstall                                the boot service's files
//   unit enable|disable|start|daemon-reload|is-enabled
//   run-as-user USER VBoxManage|readvms ARGUMENT...
//   journal BOOT
//
// Anything else, a shell command line included, is refused with exit status
// 64 and a message saying so. Sudo and pkexec (polkit's action
// org.bramblet.administer names this program) both start it.

#include "AdminChecks.h"
#include "AdminFiles.h"
#include "AdminInstall.h"
#include "AdminRun.h"
#include "privileged/AdminProtocol.h"
#include "support/SystemPaths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using AdminProtocol::kRefused;

// The longest one request of a session may run before it is ended.
constexpr int kRequestSeconds = 900;
// The most a request's output and error may hold in a session's answer.
constexpr qint64 kAnswerCap = 3 * 1024 * 1024;

const char* const kOperations = "policy-write, config-write, config-remove, install, uninstall, "
                                "unit, run-as-user, journal";

int refuse(QByteArray& err, const QByteArray& why) {
    err += "bramblet-admin: refused: " + why + '\n';
    return kRefused;
}

// Standard input, up to the protocol's bound; nothing when it is longer.
std::optional<QByteArray> readInput() {
    QByteArray data;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        data.append(chunk, got);
        if (data.size() > AdminProtocol::kMaxInput)
            return std::nullopt;
    }
    return data;
}

int dispatch(QStringList arguments, QByteArray& out, QByteArray& err) {
    if (arguments.isEmpty())
        return refuse(err, QByteArray("no operation given; the operations are ") + kOperations);
    const QString operation = arguments.takeFirst();
    if (operation == QLatin1String("--check"))
        return arguments.isEmpty() ? 0 : refuse(err, "--check takes no arguments");
    const bool takesInput = operation == QLatin1String("policy-write") ||
                            operation == QLatin1String("config-write") ||
                            operation == QLatin1String("install");
    std::optional<QByteArray> input;
    if (takesInput) {
        input = readInput();
        if (!input)
            return refuse(err, "standard input is longer than 1 MiB");
    }
    if (operation == QLatin1String("policy-write")) {
        if (arguments.size() != 1)
            return refuse(err, "policy-write takes BASIS (the policy's digest or none)");
        if (const auto why = AdminChecks::policyBasis(arguments[0]))
            return refuse(err, why->toUtf8());
        return AdminFiles::writePolicy(arguments[0], *input, out, err);
    }
    if (operation == QLatin1String("config-write") || operation == QLatin1String("config-remove")) {
        if (!arguments.isEmpty())
            return refuse(err, operation.toUtf8() + " takes no arguments");
        return operation == QLatin1String("config-write")
                   ? AdminFiles::writeConfig(*input, out, err)
                   : AdminFiles::removeConfig(out, err);
    }
    if (operation == QLatin1String("install"))
        return AdminInstall::install(arguments, *input, out, err);
    if (operation == QLatin1String("uninstall"))
        return arguments.isEmpty() ? AdminInstall::uninstall(out, err)
                                   : refuse(err, "uninstall takes no arguments");
    if (operation == QLatin1String("unit"))
        return AdminRun::unit(arguments, err);
    if (operation == QLatin1String("run-as-user"))
        return AdminRun::runAsUser(arguments, err);
    if (operation == QLatin1String("journal"))
        return AdminRun::journal(arguments, err);
    if (operation.contains(QLatin1Char('/')) || operation == QLatin1String("-c") ||
        operation == QLatin1String("sh"))
        return refuse(err, "bramblet-admin runs no command line and no program it is given (" +
                               operation.toUtf8().left(80) +
                               "), only its own operations: " + kOperations);
    return refuse(err, "no such operation: '" + operation.toUtf8().left(80) +
                           "'; the operations are " + kOperations);
}

int finish(int status, const QByteArray& out, const QByteArray& err) {
    AdminProtocol::writeFully(STDOUT_FILENO, out);
    AdminProtocol::writeFully(STDERR_FILENO, err);
    return status;
}

QByteArray readBack(int fd) {
    QByteArray data;
    ::lseek(fd, 0, SEEK_SET);
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        data.append(chunk, got);
        if (data.size() > kAnswerCap) {
            data.truncate(kAnswerCap);
            data += "\n[cut at 3 MiB]\n";
            break;
        }
    }
    return data;
}

// Runs one request of a session in a child of its own, with the request's
// input as its standard input and its output and error kept in memory files.
AdminProtocol::Answer runRequest(const AdminProtocol::Request& request) {
    AdminProtocol::Answer answer;
    const int in = ::memfd_create("bramblet-admin-in", MFD_CLOEXEC);
    const int out = ::memfd_create("bramblet-admin-out", MFD_CLOEXEC);
    const int err = ::memfd_create("bramblet-admin-err", MFD_CLOEXEC);
    if (in < 0 || out < 0 || err < 0 || !AdminProtocol::writeFully(in, request.input) ||
        ::lseek(in, 0, SEEK_SET) != 0) {
        answer.error = "bramblet-admin: cannot prepare the request\n";
        return answer;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        QByteArray o, e;
        QStringList arguments = request.arguments;
        if (!arguments.isEmpty() && (arguments[0] == QLatin1String("--serve") ||
                                     arguments[0] == QLatin1String("--announce")))
            ::_exit(finish(refuse(e, "not within a session"), o, e));
        ::_exit(finish(dispatch(arguments, o, e), o, e));
    }
    if (pid < 0) {
        answer.error = "bramblet-admin: cannot start the request\n";
    } else {
        const QDeadlineTimer deadline(kRequestSeconds * 1000);
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid)
                break;
            if (done < 0 && errno != EINTR)
                break;
            if (deadline.hasExpired()) {
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                answer.error = "bramblet-admin: ended after " +
                               QByteArray::number(kRequestSeconds) + " seconds\n";
                status = -1;
                break;
            }
            QThread::msleep(5);
        }
        answer.exitStatus = status == -1          ? 124
                            : WIFEXITED(status)   ? WEXITSTATUS(status)
                            : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                                  : 1;
        answer.output = readBack(out);
        answer.error = readBack(err) + answer.error;
    }
    ::close(in);
    ::close(out);
    ::close(err);
    return answer;
}

// Answers requests until standard input ends (the window closed).
int serve() {
    for (;;) {
        const auto payload = AdminProtocol::readFrame(STDIN_FILENO);
        if (!payload)
            return 0;
        const auto request = AdminProtocol::decodeRequest(*payload);
        AdminProtocol::Answer answer;
        if (!request) {
            answer.exitStatus = kRefused;
            answer.error = "bramblet-admin: refused: a request that is not one frame of the "
                           "session's form\n";
        } else {
            answer = runRequest(*request);
        }
        if (!AdminProtocol::writeFully(STDOUT_FILENO,
                                       AdminProtocol::frame(AdminProtocol::encodeAnswer(answer))))
            return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Only a sandbox (tests, the demo) names another bundle or root; sudo and
    // pkexec start this program with an environment of their own.
    // The helper lives in <bundle>/libexec/bramblet: the programs and scripts
    // it uses are that bundle's.
    if (qEnvironmentVariableIsEmpty("BRAMBLET_ROOT") ||
        qEnvironmentVariableIsEmpty("BRAMBLET_BUNDLE")) {
        const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        const QString bundle =
            QDir::cleanPath(QFileInfo(self).absolutePath() + QStringLiteral("/../.."));
        ::setenv("BRAMBLET_BUNDLE", QFile::encodeName(bundle).constData(), 1);
    }
    ::signal(SIGPIPE, SIG_IGN);
    // Whatever it makes is root's and readable by all, writable by root alone.
    ::umask(022);
    const QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    QByteArray out, err;
    if (arguments.value(0) == QLatin1String("--announce")) {
        const QString token = arguments.value(1);
        if (!QRegularExpression(QStringLiteral("\\A[0-9a-f]{1,64}\\z")).match(token).hasMatch())
            return finish(refuse(err, "--announce takes a token of hexadecimal digits"), out, err);
        const QByteArray line = "bramblet-started " + token.toLatin1() + '\n';
        AdminProtocol::writeFully(STDERR_FILENO, line);
        arguments = arguments.mid(2);
    }
    if (arguments.size() == 1 && arguments[0] == QLatin1String("--serve"))
        return serve();
    return finish(dispatch(arguments, out, err), out, err);
}
