// bramblet-cli doctor: whether each machine set to start at boot will start.
#include "autostart/BootDoctor.h"
#include "autostart/BootLog.h"
#include "cli/Commands.h"
#include "cli/Output.h"
#include "support/Text.h"
#include "vbox/UserList.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace CliOutput;

namespace {

// Maps each finding level to the word used both as the JSON "level" value and as the text report's
// left-hand column. A value outside the three cases falls through to an empty string.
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
    // Only the block of the two verdicts is compared. If the next boot and an install of the
    // stored policy are held back by the same block, or by none, the machine reads as a single
    // verdict.
    const QString now = machine.atNextBoot.text(machine.facts);
    if (machine.afterInstall.block == machine.atNextBoot.block)
        return now;
    const QString later = machine.afterInstall.text(machine.facts);
    return QStringLiteral("at the next boot it %1; after an install of the stored policy it %2")
        .arg(now, later);
}

// A machine that won't start at the next boot gets that verdict's own hint. Otherwise it does
// start, so it only reaches here because the after-install verdict differs. The suggestion is then
// to install again.
QString outlookHint(const MachineOutlook& machine) {
    if (!machine.atNextBoot.willStart())
        return machine.atNextBoot.hint(machine.facts);
    return QStringLiteral("install again so the next boot follows the stored policy");
}

// Shared by the next-boot and after-install verdicts, so both carry the same three keys, reworded
// from the same machine facts.
QJsonObject verdictJson(const StartVerdict& verdict, const MachineBootFacts& facts) {
    return QJsonObject{{QStringLiteral("will_start"), verdict.willStart()},
                       {QStringLiteral("reason"), verdict.reason(facts)},
                       {QStringLiteral("hint"), verdict.hint(facts)}};
}

// "ok" is the inverse of hasProblems. Each machine entry is its next-boot verdict with the
// identity fields added and the after-install verdict nested under "after_install".
void printJsonReport(const DoctorReport& report) {
    QJsonArray findings;
    for (const DoctorFinding& finding : report.findings)
        findings.append(QJsonObject{{QStringLiteral("level"), levelWord(finding.level)},
                                    {QStringLiteral("topic"), finding.topic},
                                    {QStringLiteral("text"), finding.text},
                                    {QStringLiteral("hint"), finding.hint}});
    QJsonArray machines;
    for (const MachineOutlook& machine : report.machines) {
        QJsonObject entry = verdictJson(machine.atNextBoot, machine.facts);
        entry.insert(QStringLiteral("user"), machine.facts.user);
        entry.insert(QStringLiteral("name"), machine.facts.machine);
        entry.insert(QStringLiteral("uuid"), machine.uuid);
        entry.insert(QStringLiteral("name_shared"), machine.nameShared);
        entry.insert(QStringLiteral("after_install"),
                     verdictJson(machine.afterInstall, machine.facts));
        machines.append(entry);
    }
    printJson(QJsonObject{{QStringLiteral("ok"), !report.hasProblems()},
                          {QStringLiteral("findings"), findings},
                          {QStringLiteral("machines"), machines}});
}

// Builds the whole report in one string and prints it once at the end. Findings come first, then
// the machines, then a closing sentence.
void printTextReport(const DoctorReport& report) {
    QString text;
    // Names and VirtualBox's messages come from outside: control characters are
    // made visible, and a message's own lines are indented below its first.
    const auto line = [&text](const QString& level, const QString& what, const QString& hint) {
        // The level is padded to nine columns, so "ok" is followed by seven spaces. Continuation
        // lines are indented eleven spaces so they line up under the text. The hint's "-> " arrow
        // sits at column nine.
        const QStringList lines = what.split(QLatin1Char('\n'));
        text += level.leftJustified(9) + Text::visible(lines.first()) + QLatin1Char('\n');
        for (qsizetype i = 1; i < lines.size(); ++i)
            text += QStringLiteral("           ") + Text::visible(lines[i]) + QLatin1Char('\n');
        if (!hint.isEmpty())
            text += QStringLiteral("         -> ") + Text::visible(hint) + QLatin1Char('\n');
    };
    for (const DoctorFinding& finding : report.findings)
        line(levelWord(finding.level), finding.text, finding.hint);
    if (!report.machines.isEmpty())
        text += QStringLiteral("Machines set to start at boot:\n");
    for (const MachineOutlook& machine : report.machines) {
        // A machine counts as fine only if it starts at the next boot and an install would not
        // change its block. One that starts now but would start differently after an install is
        // listed as a problem.
        const bool fine = machine.atNextBoot.willStart() &&
                          machine.afterInstall.block == machine.atNextBoot.block;
        // One line each, whatever the machine's name holds; a name another
        // machine of the user has, too, comes with the UUID that tells them apart.
        QString owner = machine.facts.user;
        // The UUID is added only when the name is shared and a UUID is known. A unique name stays
        // short.
        if (machine.nameShared && !machine.uuid.isEmpty())
            owner += QStringLiteral(", UUID ") + machine.uuid;
        // The composed line is made visible before line splits it. This keeps the machine's entry
        // on a single report line.
        line(fine ? QStringLiteral("ok") : QStringLiteral("problem"),
             Text::visible(QStringLiteral("%1 (%2): %3")
                               .arg(machine.facts.machine, owner, outlookText(machine))),
             fine ? QString() : outlookHint(machine));
    }
    text += report.hasProblems()
                ? QStringLiteral("Something will keep a machine from starting at boot.\n")
                : QStringLiteral("Every machine set to start at boot will start.\n");
    print(text);
}

// Shows what happened at the last boot instead of predicting the next one. If the log can't be
// read, its problem is printed as the one error line and the command fails.
int lastBoot(bool json) {
    QString problem;
    const auto boot = BootLog::readLastBoot(problem);
    if (!boot) {
        error(problem);
        return kExitFailed;
    }
    if (json) {
        QJsonArray users;
        for (const BootLog::UserOutcome& user : boot->users)
            users.append(
                QJsonObject{{QStringLiteral("user"), user.user},
                            {QStringLiteral("ok"), user.ok},
                            {QStringLiteral("denied"), user.denied},
                            {QStringLiteral("outcome"), user.outcome},
                            {QStringLiteral("started"), QJsonArray::fromStringList(user.started)},
                            {QStringLiteral("problems"), QJsonArray::fromStringList(user.problems)},
                            {QStringLiteral("lines"), QJsonArray::fromStringList(user.lines)}});
        printJson(QJsonObject{{QStringLiteral("source"), boot->source},
                              {QStringLiteral("ok"), boot->allStarted()},
                              {QStringLiteral("users"), users},
                              {QStringLiteral("other"), QJsonArray::fromStringList(boot->other)}});
    } else {
        QString text = QStringLiteral("The last boot, from %1:\n").arg(boot->source);
        for (const QString& line : boot->other)
            text += QStringLiteral("         ") + line + QLatin1Char('\n');
        for (const BootLog::UserOutcome& user : boot->users) {
            // "ok" wins over "denied": a user counts as denied only when not ok, and anything else
            // is a problem.
            const QString level = user.ok       ? QStringLiteral("ok")
                                  : user.denied ? QStringLiteral("denied")
                                                : QStringLiteral("problem");
            text += level.leftJustified(9) + user.outcome + QLatin1Char('\n');
            for (const QString& line : user.lines)
                text += QStringLiteral("           ") + line + QLatin1Char('\n');
        }
        print(text);
    }
    // In both output forms, the exit status follows whether every user's machines started.
    return boot->allStarted() ? kExitOk : kExitFailed;
}

} // namespace

namespace CliCommands {

// positional[0] is the command word, so any further entry is a stray operand and a usage error.
int doctor(const CliArguments& args) {
    if (args.positional.size() > 1) {
        error(QStringLiteral("'doctor' takes no operands (see 'bramblet-cli --help')"));
        return kExitUsage;
    }
    // The last-boot flag replaces the examination entirely; the boot doctor is not run.
    if (args.lastBoot)
        return lastBoot(args.json);
    // The report is built from a freshly constructed autostart configuration and the current list
    // of user names.
    const DoctorReport report = examineBoot(AutostartConfig(), loadUserNames());
    if (args.json)
        printJsonReport(report);
    else
        printTextReport(report);
    // The exit status follows the same hasProblems test that picks the closing sentence and the
    // JSON "ok".
    return report.hasProblems() ? kExitFailed : kExitOk;
}

} // namespace CliCommands
