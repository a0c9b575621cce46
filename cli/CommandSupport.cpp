// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/CommandSupport.h"

#include "host/HostProfile.h"
#include "support/Log.h"
#include "support/Text.h"
#include "vbox/UserList.h"

#include <cstdio>
#include <unistd.h>

using namespace CliOutput;

namespace CliSupport {

// The command word is positional[0], so mid(1) leaves only the operands; an empty positional list
// gives an empty list rather than failing.
QStringList operandsOf(const CliArguments& args) {
    return args.positional.mid(1);
}

int usageError(const QString& message) {
    error(message + QStringLiteral(" (see 'bramblet-cli --help')"));
    return kExitUsage;
}

int failure(const QString& message) {
    error(message);
    return kExitFailed;
}

int failureWithDetails(const QString& headline, const QStringList& details) {
    // In JSON mode the headline and details go out in one error call joined by newlines, so one
    // error object holds them all; otherwise each is its own error line. Either way the result is
    // kExitFailed.
    if (jsonErrors())
        return failure(headline + QLatin1Char('\n') + details.join(QLatin1Char('\n')));
    failure(headline);
    for (const QString& detail : details)
        failure(detail);
    return kExitFailed;
}

std::optional<bool> askOnTerminal(const QString& question) {
    // The terminal is checked before anything is printed, so piped input is never asked. fgets
    // reads at most 63 bytes; "Yes\n" trims and lowercases to "yes", which counts as true, while
    // "", "n" or "yeah" count as false.
    if (!isatty(STDIN_FILENO))
        return std::nullopt;
    toStderr(question + QStringLiteral(" [y/N] "));
    char answer[64] = {};
    if (!fgets(answer, sizeof answer, stdin))
        return false;
    const QString word = QString::fromLocal8Bit(answer).trimmed().toLower();
    return word == QLatin1String("y") || word == QLatin1String("yes");
}

std::optional<int> confirmUnlessYes(const CliArguments& args, const QString& question) {
    // An empty result means go ahead (with --yes, or after a yes answer), so callers write "if
    // (const auto stop = confirmUnlessYes(...)) return *stop;".
    if (args.has("yes"))
        return std::nullopt;
    const auto answer = askOnTerminal(question);
    if (!answer)
        return failure(QStringLiteral("standard input is not a terminal to confirm on; use "
                                      "--yes to go ahead without asking"));
    if (!*answer)
        return failure(QStringLiteral("cancelled; nothing was changed"));
    return std::nullopt;
}

QString shown(const QString& text) {
    return Text::visible(text);
}

QString quoted(const QString& text) {
    return QLatin1Char('\'') + shown(text) + QLatin1Char('\'');
}

QString shownList(const QStringList& items) {
    QStringList shownItems;
    for (const QString& item : items)
        shownItems << shown(item);
    return shownItems.join(QStringLiteral(", "));
}

// The rows are taken by value so each cell can be rewritten through shown before widths are
// measured. For rows {a, bb} and {ccc, d} the widths are 3 and 2, and the lines are "a    bb" and
// "ccc  d": each column but the last is padded to its width plus two.
QString table(QList<QStringList> rows) {
    for (auto& row : rows)
        for (QString& cell : row)
            cell = shown(cell);
    QList<qsizetype> widths;
    for (const auto& row : rows)
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths << 0;
            widths[c] = qMax(widths[c], row[c].size());
        }
    QString text;
    for (const auto& row : rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c];
        text += line + QLatin1Char('\n');
    }
    return text;
}

QJsonArray toJson(const QStringList& list) {
    return QJsonArray::fromStringList(list);
}

QString onOff(bool value) {
    return value ? QStringLiteral("on") : QStringLiteral("off");
}

QString allowDeny(bool value) {
    return value ? QStringLiteral("allow") : QStringLiteral("deny");
}

QString commandLog() {
    return Logger::logFolder() + QLatin1Char('/') + Logger::TMP_LOG;
}

std::optional<int> checkVirtualBox() {
    // The trust problem is checked before presence, so an installed VirtualBox whose files are not
    // root's alone is refused with its reason rather than used.
    if (const QString distrust = Host::current().trustProblem(); !distrust.isEmpty())
        return failure(QStringLiteral("VirtualBox's files are not used: ") + distrust +
                       QStringLiteral(": whoever can change it chooses what runs as root and as "
                                      "the users; make it root's and writable by root alone"));
    if (Host::current().hasVirtualBox())
        return std::nullopt;
    QStringList places;
    for (const QString& place : Host::current().vboxManagePlaces())
        places << shown(place);
    return failure(QStringLiteral("VirtualBox is not installed (no ") +
                   places.join(QStringLiteral(" or ")) + QLatin1Char(')'));
}

std::optional<int> checkUser(const QString& user) {
    // loadUserNames reports failure through the error string; a non-empty error wins over whatever
    // list came back.
    QString error;
    const QStringList users = loadUserNames(&error);
    if (!error.isEmpty())
        return failure(error);
    if (users.contains(user))
        return std::nullopt;
    return failure(QStringLiteral("no user ") + quoted(user) +
                   QStringLiteral(" among this machine's users (see 'bramblet-cli users')"));
}

UserMachines listMachinesOf(const QString& user) {
    // Each refusal comes back with an empty listing and its exit status in refused, so callers
    // test refused before reading listing. A listing error is reported here once and turned into
    // refused.
    if (const auto missing = checkVirtualBox())
        return {{}, missing};
    if (const auto refused = checkUser(user))
        return {{}, refused};
    UserMachines machines{VMTables::listVMs(user), std::nullopt};
    if (!machines.listing.error.isEmpty())
        machines.refused = failure(machines.listing.error);
    return machines;
}

void noteUnreadableUsers(const QStringList& users) {
    // Nothing is printed for an empty list. The note goes to standard error, so it never mixes
    // with text or JSON results on standard output.
    if (!users.isEmpty())
        toStderr(QStringLiteral("bramblet-cli: note: left out of the configuration file, because "
                                "VirtualBox cannot read these user names: ") +
                 shownList(users) + QLatin1Char('\n'));
}

} // namespace CliSupport
