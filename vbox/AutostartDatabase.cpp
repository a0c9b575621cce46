// SPDX-License-Identifier: GPL-3.0-or-later

#include "vbox/AutostartDatabase.h"

#include "host/HostProfile.h"
#include "support/Log.h"
#include "support/Shell.h"
#include "support/SystemPaths.h"
#include "support/ToolTimeout.h"
#include "vbox/VBoxManage.h"

#include <pwd.h>

namespace {

QString quoted(const QString& text) {
    // The single quotes only mark the name in messages and escape nothing; the scripts quote their
    // values with shellQuoted.
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// A shell script as the user: the checks must be the user's own, with the
// user's groups, or "can write" means nothing. Another user's runs through the
// privileged helper, which makes the same script from `words` itself.
ToolOutcome runAsUser(const QString& user, const QString& script, const QStringList& words) {
    // The run is bounded by the VBoxManage time limit. A run that is cut short reports
    // timedOutAfter, which prepare treats as having no known exit status.
    const QString shell = QStringLiteral("/bin/sh");
    return VBoxManage(user).runProgram({shell, QStringLiteral("-c"), script},
                                       QStringList{QStringLiteral("autostart-db")} + words,
                                       ToolTimeout::seconds(ToolTimeout::kVBoxManageSeconds));
}

// Reads the user's path into $p and defines usable(): an absolute folder the
// user can enter and write, whose count files, where present, the user can
// write too (in a shared sticky folder another user's file of this name
// would refuse every count).
QString lookScript(const QString& user) {
    // The tool path and the user name go in through shellQuoted. Exit 70 means VirtualBox itself
    // could not be asked. The case in usable() rejects relative paths and an empty one, so an
    // unset path is unusable.
    return QStringLiteral("t=%1; u=%2\n"
                          "out=$(\"$t\" list systemproperties) || exit 70\n"
                          "p=$(printf '%s\\n' \"$out\" | sed -n 's/^Autostart database path: *//p' "
                          "| head -n 1)\n"
                          "usable() {\n"
                          "  case $1 in /*) ;; *) return 1 ;; esac\n"
                          "  [ -d \"$1\" ] && [ -w \"$1\" ] && [ -x \"$1\" ] &&\n"
                          "  { [ ! -e \"$1/$u.start\" ] || [ -w \"$1/$u.start\" ]; } &&\n"
                          "  { [ ! -e \"$1/$u.stop\" ] || [ -w \"$1/$u.stop\" ]; }\n"
                          "}\n")
        .arg(shellQuoted(VBoxManage::toolPath()), shellQuoted(user));
}

// The printed lines after the first `skip` ones are one value: a path may
// hold line breaks of its own.
QStringList lines(const QString& output, int count) {
    // The extra lines join the last part: with count 2, "usable\n/my\npath" gives "usable" and
    // "/my\npath". Fewer lines are padded with empty strings, so callers can index every part,
    // even for empty output.
    QStringList parts = output.split(QLatin1Char('\n'));
    while (parts.size() > count) {
        const QString last = parts.takeLast();
        parts.last() += QLatin1Char('\n') + last;
    }
    while (parts.size() < count)
        parts.append(QString());
    return parts;
}

} // namespace

namespace AutostartDatabase {

QString lookingScript(const QString& user) {
    // The script prints the verdict, then the path with no newline after it, so the path ends the
    // output.
    return lookScript(user) + QStringLiteral("if usable \"$p\"; then v=usable; else v=unusable; "
                                             "fi\nprintf '%s\\n%s' \"$v\" \"$p\"\n");
}

QString preparingScript(const QString& user, const QString& folder, bool lowersStart,
                        bool lowersStop) {
    // A missing count file is made holding 1, with mode 0600 from umask 077 inside a subshell, in
    // the folder VirtualBox will use ($w). An existing file is left alone, and a failed write
    // exits 74.
    const auto seed = [](bool lowers, const QString& kind) {
        return lowers ? QStringLiteral("if [ ! -e \"$w/$u.%1\" ]; then (umask 077; printf 1 > "
                                       "\"$w/$u.%1\") || exit 74; fi\n")
                            .arg(kind)
                      : QString();
    };
    // A usable current path is kept. Otherwise the user's own folder is made 0700, checked with
    // usable and set as the path, and each failing step exits with its own status, 71 to 73. The
    // output is the verdict, the folder in use and the previous path.
    return lookScript(user) + QStringLiteral("d=%1\n").arg(shellQuoted(folder)) +
           QStringLiteral("if usable \"$p\"; then v=kept; w=$p; else\n"
                          "  mkdir -p \"$d\" && chmod 0700 \"$d\" || exit 71\n"
                          "  usable \"$d\" || exit 72\n"
                          "  \"$t\" setproperty autostartdbpath \"$d\" || exit 73\n"
                          "  v=set; w=$d\n"
                          "fi\n") +
           seed(lowersStart, QStringLiteral("start")) + seed(lowersStop, QStringLiteral("stop")) +
           QStringLiteral("printf '%s\\n%s\\n%s' \"$v\" \"$w\" \"$p\"\n");
}

bool inUse() {
    return Host::current().name() == QLatin1String("linux");
}

std::optional<QString> ownFolder(const QString& user) {
    const QString below = QStringLiteral("/.config/VirtualBox/autostartdb");
    // A sandbox lays its users' homes out as /home/<user>, whoever they are.
    if (SystemPaths::isSandboxed())
        return SystemPaths::resolve(QStringLiteral("/home/") + user) + below;
    // A failing lookup, an unknown user, a record too large for the 4096-byte buffer, or a home
    // that is not absolute all give no folder.
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    const QByteArray name = user.toLocal8Bit();
    if (getpwnam_r(name.constData(), &entry, buffer, sizeof buffer, &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/')
        return std::nullopt;
    return QString::fromLocal8Bit(found->pw_dir) + below;
}

Look look(const QString& user) {
    Look result;
    const ToolOutcome run = runAsUser(user, lookingScript(user), {QStringLiteral("look")});
    if (!run.succeeded()) {
        result.error = QStringLiteral("VirtualBox could not tell the autostart database path of "
                                      "user %1: %2")
                           .arg(quoted(user), run.failure());
        return result;
    }
    // parts[1] keeps any line breaks of the path; an unset path comes back empty.
    const QStringList parts = lines(run.output, 2);
    result.read = true;
    // Any first line other than "usable" counts as unusable.
    result.usable = parts[0] == QLatin1String("usable");
    result.path = parts[1];
    return result;
}

QString Readiness::note(const QString& user) const {
    // No sentence is given when the path was kept.
    if (!set)
        return {};
    if (previous.isEmpty())
        return QStringLiteral("VirtualBox's autostart database path of user %1 was not set; it "
                              "is now %2, a folder of the user's own.")
            .arg(quoted(user), quoted(path));
    return QStringLiteral("VirtualBox's autostart database path of user %1 was %2, which the "
                          "user cannot write; it is now %3, a folder of the user's own.")
        .arg(quoted(user), quoted(previous), quoted(path));
}

Readiness prepare(const QString& user, bool lowersStart, bool lowersStop) {
    Readiness result;
    const auto folder = ownFolder(user);
    if (!folder) {
        result.error = QStringLiteral("User %1 has no home folder for VirtualBox's autostart "
                                      "database; autostart cannot be switched for the user's "
                                      "machines.")
                           .arg(quoted(user));
        return result;
    }
    // The two flags go to the helper as yes/no words after the folder.
    const auto yesNo = [](bool yes) { return yes ? QStringLiteral("yes") : QStringLiteral("no"); };
    const ToolOutcome run =
        runAsUser(user, preparingScript(user, *folder, lowersStart, lowersStop),
                  {QStringLiteral("prepare"), *folder, yesNo(lowersStart), yesNo(lowersStop)});
    if (!run.succeeded()) {
        QString why;
        // Bramblet's own checks print nothing; VirtualBox's runs say why.
        QString said = run.failure();
        // Only a run that started and was not cut short has an exit status that means something;
        // any other run becomes -1 and falls to default. Statuses 70 to 74 are the script's own
        // exits.
        switch (run.started && run.timedOutAfter == 0 ? run.exitStatus : -1) {
        case 70:
            why = QStringLiteral("VirtualBox could not tell the user's autostart database path");
            break;
        case 71:
            // For 71, 72 and 74 the shell's standard error is the message shown; for 70 and 73
            // run.failure() stays.
            said = run.errorOutput.trimmed();
            why = QStringLiteral("the folder %1 could not be made").arg(quoted(*folder));
            break;
        case 72:
            said = run.errorOutput.trimmed();
            why = QStringLiteral("the user cannot write the folder %1").arg(quoted(*folder));
            break;
        case 73:
            why = QStringLiteral("VirtualBox did not take %1 as the user's autostart database "
                                 "path")
                      .arg(quoted(*folder));
            break;
        case 74:
            said = run.errorOutput.trimmed();
            why = QStringLiteral("the user's count of machines in the autostart database could "
                                 "not be begun");
            break;
        default:
            why = QStringLiteral("the check could not be run as the user");
        }
        result.error = QStringLiteral("VirtualBox's autostart database of user %1 is not ready "
                                      "(%2), so autostart cannot be switched for the user's "
                                      "machines; nothing was changed.")
                           .arg(quoted(user), why);
        // The tool's message, when there is one, goes on its own line after the sentence.
        if (!said.isEmpty())
            result.error += QLatin1Char('\n') + said;
        return result;
    }
    const QStringList parts = lines(run.output, 3);
    result.ready = true;
    // Only "set" counts; with "kept", set stays false and previous stays empty, since parts[2]
    // then only repeats the path.
    result.set = parts[0] == QLatin1String("set");
    result.path = parts[1];
    if (result.set) {
        result.previous = parts[2];
        // A changed path is logged with the same sentence that note() gives the caller.
        log(result.note(user), Logger::TMP_LOG);
    }
    return result;
}

} // namespace AutostartDatabase
