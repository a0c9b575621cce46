// SPDX-License-Identifier: GPL-3.0-or-later

// bramblet-cli doctor: whether each machine set to start at boot will start.
#include "autostart/BootDoctor.h"
#include "autostart/BootLog.h"
#include "cli/CommandSupport.h"
#include "cli/Rights.h"
#include "support/Text.h"
#include "vbox/AutostartDatabase.h"
#include "vbox/UserList.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace CliOutput;

namespace {

// Maps a finding's level to the word used both as the JSON "level" value and as the text report's
// first column; the empty string is returned only for a value outside the three enumerators.
QString levelWord(DoctorFinding::Level level) {
    switch (level) {
    case DoctorFinding::Ok:
        return QStringLiteral("ok");
    case DoctorFinding::Note:
        return QStringLiteral("note");
    case DoctorFinding::Problem:
        return QStringLiteral("problem");
    }
    return {};
}

// "will start", or the verdict at the next boot followed by what an install
// of the stored policy would change.
QString outlookText(const MachineOutlook& machine) {
    // The verdict for the next boot is shown alone when an install would not change what blocks
    // the machine (the same block); otherwise both verdicts are joined into one sentence.
    const QString now = machine.atNextBoot.text(machine.facts);
    if (machine.afterInstall.block == machine.atNextBoot.block)
        return now;
    const QString later = machine.afterInstall.text(machine.facts);
    return QStringLiteral("at the next boot it %1; after an install of the stored policy it %2")
        .arg(now, later);
}

// Called only for a machine that is not fine. If the next boot will not start it, that verdict's
// own hint is used. Otherwise it will start now but an install of the stored policy would block it
// differently, so installing again is suggested.
QString outlookHint(const MachineOutlook& machine) {
    if (!machine.atNextBoot.willStart())
        return machine.atNextBoot.hint(machine.facts);
    return QStringLiteral("install again so the next boot follows the stored policy");
}

// Both verdicts of a machine, the next boot and after an install, are written with these same
// three keys, each judged against the same machine facts.
QJsonObject verdictJson(const StartVerdict& verdict, const MachineBootFacts& facts) {
    return QJsonObject{{QStringLiteral("will_start"), verdict.willStart()},
                       {QStringLiteral("reason"), verdict.reason(facts)},
                       {QStringLiteral("hint"), verdict.hint(facts)}};
}

void printJsonReport(const DoctorReport& report) {
    QJsonArray findings;
    for (const DoctorFinding& finding : report.findings)
        findings.append(QJsonObject{{QStringLiteral("level"), levelWord(finding.level)},
                                    {QStringLiteral("topic"), finding.topic},
                                    {QStringLiteral("text"), finding.text},
                                    {QStringLiteral("hint"), finding.hint}});
    QJsonArray machines;
    for (const MachineOutlook& machine : report.machines) {
        // The next-boot verdict's keys sit at the top level of the entry, and the after-install
        // verdict is nested under "after_install".
        QJsonObject entry = verdictJson(machine.atNextBoot, machine.facts);
        entry.insert(QStringLiteral("user"), machine.facts.user);
        entry.insert(QStringLiteral("name"), machine.facts.machine);
        entry.insert(QStringLiteral("uuid"), machine.uuid);
        entry.insert(QStringLiteral("name_shared"), machine.nameShared);
        entry.insert(QStringLiteral("after_install"),
                     verdictJson(machine.afterInstall, machine.facts));
        machines.append(entry);
    }
    // "ok" is the inverse of hasProblems, the same test that chooses doctor's exit status.
    printJson(QJsonObject{{QStringLiteral("ok"), !report.hasProblems()},
                          {QStringLiteral("findings"), findings},
                          {QStringLiteral("machines"), machines}});
}

void printTextReport(const DoctorReport& report) {
    QString text;
    // Names and VirtualBox's messages come from outside: control characters are
    // made visible, and a message's own lines are indented below its first.
    // A line longer than the terminal wraps under its own text, never cut.
    const int width = lineWidth();
    // The level is padded to 9 columns, so "ok" becomes "ok" plus seven spaces. Continuation lines
    // get 11 spaces and a hint gets the 12-character arrow prefix. Each number passed to wrapped
    // matches its prefix width, so a wrapped remainder lines up under the text.
    const auto line = [&text, width](const QString& level, const QString& what,
                                     const QString& hint) {
        const QStringList lines = what.split(QLatin1Char('\n'));
        text += wrapped(level.leftJustified(9) + Text::visible(lines.first()), 9, width);
        for (qsizetype i = 1; i < lines.size(); ++i)
            text += wrapped(QStringLiteral("           ") + Text::visible(lines[i]), 11, width);
        if (!hint.isEmpty())
            text += wrapped(QStringLiteral("         -> ") + Text::visible(hint), 12, width);
    };
    for (const DoctorFinding& finding : report.findings)
        line(levelWord(finding.level), finding.text, finding.hint);
    if (!report.machines.isEmpty())
        text += QStringLiteral("Machines set to start at boot:\n");
    for (const MachineOutlook& machine : report.machines) {
        // A machine counts as fine only when it starts at the next boot and an install would leave
        // its block unchanged. A machine that starts now but would be blocked after an install is
        // therefore reported as a problem.
        const bool fine = machine.atNextBoot.willStart() &&
                          machine.afterInstall.block == machine.atNextBoot.block;
        // One line each, whatever the machine's name holds; a name another
        // machine of the user has, too, comes with the UUID that tells them apart.
        QString owner = machine.facts.user;
        // The UUID is added only when another of the user's machines shares the name and a UUID is
        // known; an empty UUID would tell nothing apart.
        if (machine.nameShared && !machine.uuid.isEmpty())
            owner += QStringLiteral(", UUID ") + machine.uuid;
        line(fine ? QStringLiteral("ok") : QStringLiteral("problem"),
             Text::visible(QStringLiteral("%1 (%2): %3")
                               .arg(machine.facts.machine, owner, outlookText(machine))),
             fine ? QString() : outlookHint(machine));
    }
    // A users error takes precedence over the verdict sentence, because without the user list the
    // machines shown may not be all there are.
    if (!report.usersError.isEmpty())
        text += QStringLiteral("What the next boot will start cannot be told: the users could "
                               "not be listed.\n");
    else
        text += report.hasProblems()
                    ? QStringLiteral("Something will keep a machine from starting at boot.\n")
                    : QStringLiteral("Every machine set to start at boot will start.\n");
    print(text);
}

// Serialises the per-user outcomes of the boot log. It is used for the users at boot and again for
// those at shutdown, so both have the same keys.
QJsonArray usersJson(const QList<BootLog::UserOutcome>& outcomes) {
    QJsonArray users;
    for (const BootLog::UserOutcome& user : outcomes)
        users.append(
            QJsonObject{{QStringLiteral("user"), user.user},
                        {QStringLiteral("ok"), user.ok},
                        {QStringLiteral("denied"), user.denied},
                        {QStringLiteral("outcome"), user.outcome},
                        {QStringLiteral("started"), QJsonArray::fromStringList(user.started)},
                        {QStringLiteral("problems"), QJsonArray::fromStringList(user.problems)},
                        {QStringLiteral("lines"), QJsonArray::fromStringList(user.lines)}});
    return users;
}

// Lines belonging to no user come first, indented 9 with no level. Then each user gets a level
// word and outcome, its logged lines indented 11, and any problem not already among those lines
// behind an arrow.
QString usersText(const QStringList& other, const QList<BootLog::UserOutcome>& outcomes) {
    QString text;
    const int width = lineWidth();
    for (const QString& line : other)
        text += wrapped(QStringLiteral("         ") + Text::visible(line), 9, width);
    for (const BootLog::UserOutcome& user : outcomes) {
        // ok is checked before denied, so a user marked both is shown as ok; only a user neither
        // ok nor denied is shown as a problem.
        const QString level = user.ok       ? QStringLiteral("ok")
                              : user.denied ? QStringLiteral("denied")
                                            : QStringLiteral("problem");
        text += wrapped(level.leftJustified(9) + Text::visible(user.outcome), 9, width);
        for (const QString& line : user.lines)
            text += wrapped(QStringLiteral("           ") + Text::visible(line), 11, width);
        // A reason VBoxAutostart did not write itself (it fails silently on a config it refuses).
        for (const QString& problem : user.problems)
            if (!user.lines.contains(problem) &&
                !user.lines.contains(QStringLiteral("VBoxAutostart: error: ") + problem))
                text += wrapped(QStringLiteral("         -> ") + Text::visible(problem), 12, width);
    }
    return text;
}

// VirtualBox for Linux refuses to switch a user's autostart without a
// database path the user can write: each user without one is named, with
// what Bramblet will do about it.
void addDatabaseFindings(DoctorReport& report, const QStringList& users) {
    // When the autostart database is not in use, no user gets a finding.
    if (!AutostartDatabase::inUse())
        return;
    for (const QString& user : users) {
        const AutostartDatabase::Look look = AutostartDatabase::look(user);
        DoctorFinding finding;
        finding.level = DoctorFinding::Note;
        finding.topic = QStringLiteral("user");
        // There are three cases. An unreadable look gives a note carrying its error. A usable path
        // gives no note. An empty or unwritable path gives a note whose hint depends on whether
        // the user has a folder of their own.
        if (!look.read) {
            finding.text = look.error;
        } else if (look.usable) {
            continue;
        } else {
            const auto own = AutostartDatabase::ownFolder(user);
            finding.text =
                look.path.isEmpty()
                    ? QStringLiteral("user '%1': VirtualBox's autostart database path is not set")
                          .arg(user)
                    : QStringLiteral("user '%1': VirtualBox's autostart database path is '%2', "
                                     "which the user cannot write")
                          .arg(user, look.path);
            finding.hint = own ? QStringLiteral("Bramblet sets it to '%1', a folder of the user's "
                                                "own, the first time autostart is switched for "
                                                "one of the user's machines")
                                     .arg(*own)
                               : QStringLiteral("the user has no home folder; set it as the user "
                                                "with 'VBoxManage setproperty autostartdbpath "
                                                "FOLDER'");
        }
        // Every finding built here has level Note, and findings are appended after examineBoot's
        // own, so they print after them.
        report.findings.append(finding);
    }
}

// Reports the last boot from the boot log. A read failure prints its reason and returns
// kExitFailed; otherwise the exit status follows clean() in both JSON and text mode.
int lastBoot(bool json) {
    QString problem;
    const auto boot = BootLog::readLastBoot(problem);
    if (!boot) {
        error(problem);
        return kExitFailed;
    }
    if (json) {
        printJson(QJsonObject{
            {QStringLiteral("source"), boot->source},
            {QStringLiteral("ok"), boot->clean()},
            {QStringLiteral("users"), usersJson(boot->users)},
            {QStringLiteral("other"), QJsonArray::fromStringList(boot->other)},
            {QStringLiteral("shutdown"),
             QJsonObject{{QStringLiteral("seen"), boot->stopped},
                         {QStringLiteral("users"), usersJson(boot->stops)},
                         {QStringLiteral("other"), QJsonArray::fromStringList(boot->stopOther)}}},
            {QStringLiteral("unit_failed"), !boot->unitFailure.isEmpty()},
            {QStringLiteral("unit_result"), boot->unitFailure},
            {QStringLiteral("killed"), QJsonArray::fromStringList(boot->killed)}});
    } else {
        QString text = QStringLiteral("The last boot, from %1:\n").arg(boot->source);
        text += usersText(boot->other, boot->users);
        // The shutdown section appears only when the log shows a shutdown of that boot.
        if (boot->stopped)
            text += QStringLiteral("At its shutdown:\n") + usersText(boot->stopOther, boot->stops);
        if (!boot->unitFailure.isEmpty())
            text += wrapped(QStringLiteral("problem  systemd failed the boot service (result "
                                           "'%1'): what it had started itself was killed")
                                .arg(Text::visible(boot->unitFailure)),
                            9, lineWidth());
        for (const QString& killed : boot->killed)
            text += wrapped(QStringLiteral("problem  killed: ") + Text::visible(killed), 9,
                            lineWidth());
        print(text);
    }
    // A boot that was not clean fails the command even though the report itself was printed.
    return boot->clean() ? kExitOk : kExitFailed;
}

} // namespace

namespace CliCommands {

int doctor(const CliArguments& args) {
    if (!CliSupport::operandsOf(args).isEmpty())
        return CliSupport::usageError(QStringLiteral("'doctor' takes no operands"));
    // --last-boot reads only the log and skips the examination of users and machines below.
    if (args.has("last-boot")) {
        // Not "no earlier boot": without the right to read the journal, none is seen.
        if (!CliRights::journalReadable())
            return CliSupport::failure(
                QStringLiteral("reading the boot service's journal needs administrator rights or "
                               "membership of the systemd-journal group: run it again with sudo "
                               "(sudo bramblet-cli doctor --last-boot)"));
        return lastBoot(args.json);
    }
    QString usersError;
    const QStringList users = loadUserNames(&usersError);
    // The examination reads a fresh AutostartConfig and receives the users error, so the report
    // can say that the users could not be listed.
    DoctorReport report = examineBoot(AutostartConfig(), users, usersError);
    addDatabaseFindings(report, users);
    if (args.json)
        printJsonReport(report);
    else
        printTextReport(report);
    // The exit status reflects problems found, so scripts can test the result without parsing the
    // text.
    return report.hasProblems() ? kExitFailed : kExitOk;
}

} // namespace CliCommands
