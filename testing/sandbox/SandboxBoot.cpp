// SPDX-License-Identifier: GPL-3.0-or-later

#include "testing/sandbox/SandboxBoot.h"

#include "autostart/BootLog.h"
#include "support/Shell.h"
#include "testing/sandbox/TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

// A system path; installedCommand puts the sandbox root in front of it.
const QString plistPath =
    QStringLiteral("/Library/LaunchDaemons/org.virtualbox.vboxautostart.plist");
// Joined to the root for VBOX_APP_HOME and for the VBoxManage that powerOff runs.
const QString vboxFolder = QStringLiteral("/Applications/VirtualBox.app/Contents/MacOS");

// The strings of the property list's ProgramArguments array.
std::optional<QStringList> programArguments(const QString& file, QString& error) {
    QFile plist(file);
    if (!plist.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("no launch daemon property list at %1").arg(file);
        return std::nullopt;
    }
    // In a property list, a <key> is followed by its value element. A key sets the flag only when
    // its text is ProgramArguments, and any other start element clears it. So only an array that
    // comes right after that key is taken. Each child of the array is read as text, in order.
    QXmlStreamReader xml(&plist);
    bool nextIsArguments = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("key")) {
            nextIsArguments = xml.readElementText() == QLatin1String("ProgramArguments");
        } else if (nextIsArguments && xml.name() == QLatin1String("array")) {
            QStringList arguments;
            while (xml.readNextStartElement())
                arguments << xml.readElementText();
            return arguments;
        } else {
            nextIsArguments = false;
        }
    }
    // Reaching the end means either broken XML or no array after the key.
    error =
        xml.hasError() ? xml.errorString() : QStringLiteral("%1 has no ProgramArguments").arg(file);
    return std::nullopt;
}

// The drop-in install writes names the commands the packaged unit runs here.
const QString unitPath =
    QStringLiteral("/etc/systemd/system/bramblet-vboxautostart.service.d/bramblet.conf");

// The words of a unit's Exec line as systemd splits them: blanks separate,
// double quotes group (with \" and \\ inside), "%%" and "$$" stand for % and $.
QStringList execWords(const QString& line) {
    // Example: `/bin/sh "a b" 100%% \"x` gives /bin/sh, `a b`, 100% and `"x`. A pair of quotes
    // sets inWord, so `""` yields an empty word. An unclosed quote runs to the end of the line as
    // one word. Specifiers other than %% are kept as written.
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inWord = true;
        } else if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            word += line.at(++i);
            inWord = true;
        } else if ((c == QLatin1Char('%') || c == QLatin1Char('$')) && i + 1 < line.size() &&
                   line.at(i + 1) == c) {
            word += c;
            ++i;
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

// The unit's last ExecStart= or ExecStop= words (an empty one resets the list).
std::optional<QStringList> unitCommand(const QString& file, const QString& key, QString& error) {
    QFile unit(file);
    if (!unit.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("no unit at %1").arg(file);
        return std::nullopt;
    }
    // Each matching line replaces the words, so the last one wins. An empty `ExecStop=` leaves an
    // empty list, which run treats as nothing to run. A key that never appears also gives an empty
    // list, not an error. The match needs the key at the very start of the line.
    QStringList words; // none: no such action
    for (const QString& line : QString::fromUtf8(unit.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char('=')))
            words = execWords(line.mid(key.size() + 1));
    return words;
}

QProcessEnvironment bootEnvironment(const QString& root, const QString& bundle, double factor) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VBOX_APP_HOME"), root + vboxFolder);
    env.insert(QStringLiteral("BRAMBLET_USERS_SCRIPT"), bundle + "/share/bramblet/vboxusers.sh");
    env.insert(QStringLiteral("BRAMBLET_START_LOG"), BootLog::sandboxLogFile(root));
    env.insert(QStringLiteral("BRAMBLET_VOLUME_WAIT"), QStringLiteral("2"));
    env.insert(QStringLiteral("VBOXSIM_TIME_FACTOR"), QString::number(factor));
    env.remove(QStringLiteral("VBOXSIM_HOME"));
    // Not a unit of this machine's systemd: no scopes are made for the users.
    env.remove(QStringLiteral("INVOCATION_ID"));
    return env;
}

// The users script is run with no arguments, and its output is split on any whitespace. A script
// that fails or prints nothing gives no users.
QStringList usersOf(const QString& bundle) {
    return runProcess(bundle + "/share/bramblet/vboxusers.sh", {})
        .out.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

} // namespace

namespace SandboxBoot {

// The systemd drop-in wins whenever it exists; the property list is read only without it. Every
// absolute word not already beneath the root gets the root in front. For example, with root
// /tmp/sb, /usr/bin/x becomes /tmp/sb/usr/bin/x, while /tmp/sb/bundle/y is kept.
std::optional<QStringList> installedCommand(const QString& root, Action action, QString& error) {
    if (QFileInfo::exists(root + unitPath)) {
        auto words = unitCommand(root + unitPath,
                                 action == Action::Start ? QStringLiteral("ExecStart")
                                                         : QStringLiteral("ExecStop"),
                                 error);
        if (words)
            for (QString& word : *words)
                if (word.startsWith(QLatin1Char('/')) && !word.startsWith(root + '/'))
                    word = root + word;
        return words;
    }
    auto arguments = programArguments(root + plistPath, error);
    if (!arguments)
        return std::nullopt;
    // An empty list, not nothing, so run reports a stop as done with status 0.
    if (action == Action::Stop)
        return QStringList(); // launchd only starts the script
    // Here every absolute argument gets the root in front, with no check for one already beneath
    // it.
    for (QString& argument : *arguments)
        if (argument.startsWith(QLatin1Char('/')))
            argument = root + argument;
    // An empty start command is an error, unlike the empty stop above.
    if (arguments->isEmpty()) {
        error = QStringLiteral("ProgramArguments is empty");
        return std::nullopt;
    }
    return arguments;
}

Run run(const QString& root, const QString& bundle, Action action, double timeFactor) {
    Run result;
    const auto command = installedCommand(root, action, result.error);
    if (!command)
        return result;
    result.command = *command;
    // Nothing is run and the boot log is left untouched.
    if (command->isEmpty()) {
        result.exitCode = 0;
        return result;
    }
    const QString log = BootLog::sandboxLogFile(root);
    // The folder is made first so the started script can write its log.
    QDir().mkpath(QFileInfo(log).path());
    // A stop keeps the existing log, so its lines follow those of the boot that began it.
    if (action == Action::Start)
        QFile::remove(log); // the log of the last boot only
    // The first word is the program, run directly with the rest as arguments, not through a shell.
    const ProcessRun ran =
        runProcess(command->first(), command->mid(1), bootEnvironment(root, bundle, timeFactor));
    result.exitCode = ran.exitCode;
    // Standard output then standard error, joined whole rather than interleaved.
    result.output = ran.out + ran.err;
    return result;
}

// VBoxManage runs through runasuser as a shell command line, so the tool path and each UUID are
// quoted. The root may hold blanks. For every user, each running machine is set to aborted.
void powerOff(const QString& root, const QString& bundle) {
    const QString tool = shellQuoted(root + vboxFolder + "/VBoxManage");
    const QString runasuser = bundle + "/libexec/bramblet/runasuser";
    for (const QString& user : usersOf(bundle)) {
        const QString running = runProcess(runasuser, {user, tool + " list runningvms"}).out;
        // MultilineOption lets `$` match at each line end. Only listing lines that end in `{UUID}`
        // match. The expression is built once for all calls.
        static const QRegularExpression uuid(QStringLiteral("\\{([0-9a-fA-F-]+)\\}$"),
                                             QRegularExpression::MultilineOption);
        for (auto it = uuid.globalMatch(running); it.hasNext();)
            runProcess(runasuser, {user, tool + " simstate " + shellQuoted(it.next().captured(1)) +
                                             " aborted"});
    }
}

} // namespace SandboxBoot
