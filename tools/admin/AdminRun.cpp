// SPDX-License-Identifier: GPL-3.0-or-later
#include "AdminRun.h"

#include "AdminChecks.h"
#include "host/HostProfile.h"
#include "host/LinuxLayout.h"
#include "privileged/AdminProtocol.h"
#include "support/BundlePaths.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"
#include "vbox/AutostartDatabase.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// Checks each request to run another program as root, then replaces this process with that
// program, so a call returns only on a refusal or a failed start. runAsUser builds a command for
// VBoxManage, the machine reader or a generated shell script. It checks every program it would run
// with AdminChecks::trustedProgram, quotes each word and hands the single line to runasuser with
// the user's name. unit and journal run systemctl and journalctl on the boot service's unit alone.
// Each refusal appends "refused: why" to err and returns AdminProtocol::kRefused, and become
// returns 1 only when execve fails.
constexpr qsizetype kMaxArguments = 256;
// Each argument is measured in UTF-8 bytes, so 4096 bytes may be far fewer characters.
constexpr qsizetype kMaxArgumentBytes = 4096;

int refuse(QByteArray& err, const QString& why) {
    err += "refused: " + why.toUtf8() + '\n';
    return AdminProtocol::kRefused;
}

// Becomes the program with a fixed environment; returns only when it cannot.
int become(const QString& program, const QStringList& arguments, QByteArray& err) {
    // argv[0] is the program path in file-name encoding and the rest is UTF-8; words owns the
    // bytes that argv points into, so it must outlive the execve call.
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        words.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The new program gets these two entries alone, not the caller's environment; they are
    // writable char arrays because envp takes char*.
    char path[] = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    char lang[] = "LC_ALL=C.UTF-8";
    char* envp[] = {path, lang, nullptr};
    ::execve(argv[0], argv.data(), envp);
    // Reached only when execve failed, since a successful exec never returns.
    err += QFile::encodeName(program) + ": cannot be started: " + std::strerror(errno) + '\n';
    return 1;
}

// The regex accepts only 1 to 9 ASCII digits, so signs, spaces and longer text fail even where
// toInt would parse them; with most 86400, "86400" passes and "86401" fails.
bool plainNumber(const QString& text, int most) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= 0 && value <= most &&
           QRegularExpression(QStringLiteral("\\A[0-9]{1,9}\\z")).match(text).hasMatch();
}

// Empty text is refused, and so is any non-printing character such as a line feed.
bool printable(const QString& text) {
    for (const QChar c : text)
        if (!c.isPrint())
            return false;
    return !text.isEmpty();
}

} // namespace

namespace AdminRun {

int runAsUser(const QStringList& arguments, QByteArray& err) {
    if (arguments.size() < 2)
        return refuse(err, QStringLiteral("run-as-user takes USER PROGRAM ARGUMENT..."));
    if (arguments.size() > kMaxArguments)
        return refuse(err, QStringLiteral("more than %1 arguments").arg(kMaxArguments));
    for (const QString& argument : arguments)
        if (argument.toUtf8().size() > kMaxArgumentBytes)
            return refuse(
                err, QStringLiteral("an argument longer than %1 bytes").arg(kMaxArgumentBytes));
    // The user is checked before any command is built, so a bad account refuses every form alike.
    const QString& user = arguments[0];
    if (const auto why = AdminChecks::nonRootUser(user))
        return refuse(err, *why);

    // Looked up for every form, including autostart-db, because the trust check further down
    // always applies to it.
    const QString vboxManage = Host::current().vboxManagePath();
    QStringList command;
    if (arguments[1] == QLatin1String("VBoxManage")) {
        command = QStringList{vboxManage} + arguments.mid(2);
    } else if (arguments[1] == QLatin1String("readvms")) {
        // TOKEN PARALLEL TIMEOUT CAP UUID...
        const QStringList rest = arguments.mid(2);
        // Needs a hex token of up to 64 digits, PARALLEL up to 64, TIMEOUT up to 86400 seconds,
        // CAP up to 2^30 bytes and at least one UUID.
        if (rest.size() < 5 ||
            !QRegularExpression(QStringLiteral("\\A[0-9a-f]{1,64}\\z")).match(rest[0]).hasMatch() ||
            !plainNumber(rest[1], 64) || !plainNumber(rest[2], 86400) ||
            !plainNumber(rest[3], 1 << 30))
            return refuse(err, QStringLiteral("readvms takes TOKEN PARALLEL TIMEOUT CAP UUID..."));
        for (const QString& uuid : rest.mid(4))
            if (const auto why = AdminChecks::machineUuid(uuid))
                return refuse(err, *why);
        const auto reader = Path::executablePath(QStringLiteral("bramblet-readvms"));
        if (!reader)
            return refuse(err, QStringLiteral("the machine reader bramblet-readvms is missing"));
        if (const auto why = AdminChecks::trustedProgram(*reader))
            return refuse(err, *why);
        // The reader is given TOKEN PARALLEL TIMEOUT CAP, then VBoxManage as its TOOL, then the
        // UUIDs; for example "t 4 60 1024 U1" becomes reader t 4 60 1024 VBoxManage U1.
        command = QStringList{*reader} + rest.mid(0, 4) + QStringList{vboxManage} + rest.mid(4);
    } else if (arguments[1] == QLatin1String("autostart-db")) {
        // The user's own checks of VirtualBox's autostart database, as the user.
        const QStringList rest = arguments.mid(2);
        const auto yesNo = [](const QString& word) {
            return word == QLatin1String("yes") || word == QLatin1String("no");
        };
        QString script;
        // Only the single word "look" matches; "look" with anything after it is refused.
        if (rest == QStringList{QStringLiteral("look")}) {
            script = AutostartDatabase::lookingScript(user);
        } else if (rest.size() == 4 && rest[0] == QLatin1String("prepare") &&
                   rest[1].startsWith(QLatin1Char('/')) && printable(rest[1]) && yesNo(rest[2]) &&
                   yesNo(rest[3])) {
            script = AutostartDatabase::preparingScript(
                user, rest[1], rest[2] == QLatin1String("yes"), rest[3] == QLatin1String("yes"));
        } else {
            return refuse(err, QStringLiteral("autostart-db takes look, or prepare FOLDER "
                                              "yes|no yes|no"));
        }
        // The generated script runs as the user through /bin/sh -c.
        command = QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), script};
    } else {
        return refuse(err, QStringLiteral("run-as-user runs VBoxManage, readvms or the "
                                          "autostart-db checks only"));
    }
    if (const auto why = AdminChecks::trustedProgram(vboxManage))
        return refuse(err, *why);
    const auto runasuser = Path::executablePath(LinuxLayout::RUNASUSER);
    if (!runasuser)
        return refuse(err, QStringLiteral("runasuser is missing beside the helper"));
    if (const auto why = AdminChecks::trustedProgram(*runasuser))
        return refuse(err, *why);
    // runasuser hands its one command line to the user's shell: every word quoted.
    QString line = QStringLiteral("exec");
    // Each word is quoted separately, so a space or quote inside a word cannot split it or start a
    // new command; the leading exec makes the shell become the command.
    for (const QString& word : command)
        line += QLatin1Char(' ') + shellQuoted(word);
    return become(*runasuser, {user, line}, err);
}

int unit(const QStringList& arguments, QByteArray& err) {
    static const QStringList withUnit{QStringLiteral("enable"), QStringLiteral("disable"),
                                      QStringLiteral("start"), QStringLiteral("is-enabled")};
    // Exactly one word; daemon-reload is the one accepted word that names no unit.
    if (arguments.size() != 1 ||
        !(withUnit.contains(arguments[0]) || arguments[0] == QLatin1String("daemon-reload")))
        return refuse(err, QStringLiteral("unit takes one of enable, disable, start, "
                                          "daemon-reload, is-enabled"));
    QStringList words{arguments[0]};
    // "enable" becomes systemctl enable with the service's unit, while "daemon-reload" stays
    // alone.
    if (withUnit.contains(arguments[0]))
        words << LinuxLayout::UNIT_NAME;
    return become(SystemPaths::tool(LinuxLayout::SYSTEMCTL), words, err);
}

int journal(const QStringList& arguments, QByteArray& err) {
    if (arguments.size() != 1)
        return refuse(err, QStringLiteral("journal takes BOOT"));
    if (const auto why = AdminChecks::bootOffset(arguments[0]))
        return refuse(err, *why);
    // journalctl is limited to the one unit and the checked boot; -o cat prints only message text,
    // -q drops informational lines, and no pager is started.
    return become(SystemPaths::tool(QStringLiteral("/usr/bin/journalctl")),
                  {QStringLiteral("-q"), QStringLiteral("-b"), arguments[0], QStringLiteral("-o"),
                   QStringLiteral("cat"), QStringLiteral("--no-pager"), QStringLiteral("-u"),
                   LinuxLayout::UNIT_NAME},
                  err);
}

} // namespace AdminRun
