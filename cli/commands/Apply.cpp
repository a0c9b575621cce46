// SPDX-License-Identifier: GPL-3.0-or-later

// bramblet-cli apply: brings the host to an exported document, or a part of one.
#include "cli/CommandSupport.h"
#include "cli/DocumentReader.h"
#include "cli/Rights.h"
#include "installers/HostApply.h"
#include "installers/HostDocument.h"
#include "installers/InstallPlan.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

using namespace CliOutput;
using namespace CliSupport;
using HostDocument::Change;

namespace {

// No document of any host comes near this.
constexpr qint64 kMaxDocument = 16 << 20;

// The document from FILE or standard input ("-"); nothing after saying why.
std::optional<QJsonObject> readDocument(const QString& from, int* exitCode) {
    QFile file;
    // Only the exact word "-" reads standard input; any other word, even one starting with a dash,
    // is a file path.
    const bool opened = from == QLatin1String("-")
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : (file.setFileName(from), file.open(QIODevice::ReadOnly));
    if (!opened) {
        *exitCode =
            failure(QStringLiteral("cannot read %1: %2").arg(quoted(from), file.errorString()));
        return std::nullopt;
    }
    // A pipe gives what it holds at the moment: read on until its end.
    QByteArray text;
    // At most kMaxDocument + 1 bytes are read: one byte past 16 MiB (16777216 bytes) is enough to
    // refuse, without reading the rest.
    while (text.size() <= kMaxDocument) {
        const QByteArray chunk = file.read(kMaxDocument + 1 - text.size());
        // An empty read means the end of the input or a read error.
        if (chunk.isEmpty())
            break;
        text += chunk;
    }
    if (text.size() > kMaxDocument) {
        *exitCode = failure(QStringLiteral("%1 is larger than %2 bytes; nothing was changed")
                                .arg(quoted(from))
                                .arg(kMaxDocument));
        return std::nullopt;
    }
    QString error;
    // exitCode is set only on failure; otherwise the caller's value stands.
    auto document = DocumentReader::read(text, &error);
    if (!document)
        *exitCode = failure(QStringLiteral("%1: %2; nothing was changed").arg(quoted(from), error));
    return document;
}

// A machine shows its name, user and UUID, since two machines may share a name.
QString itemText(const Change& change) {
    switch (change.kind) {
    case Change::PolicyDefault:
        return QStringLiteral("policy default");
    case Change::PolicyUser:
        return QStringLiteral("policy of user ") + quoted(change.user);
    case Change::Machine:
        return QStringLiteral("machine ") + quoted(change.name) + QStringLiteral(" (") +
               shown(change.user) + QStringLiteral(", ") + change.uuid + QLatin1Char(')');
    case Change::Service:
        return QStringLiteral("boot service (") + change.action + QLatin1Char(')');
    }
    // Reached only for a kind outside the four cases.
    return {};
}

// Objects and arrays are shown as compact JSON, other values through QVariant's text; both are
// made visible by shown().
QString valueText(const QJsonValue& value) {
    if (value.isObject() || value.isArray())
        return shown(QString::fromUtf8(
            (value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(value.toArray()))
                .toJson(QJsonDocument::Compact)));
    return shown(value.toVariant().toString());
}

// With check, each line says "would change"; with diff, each change gets a - line for before and a
// + line for after. No changes at all prints "no change".
QString changesText(const QList<Change>& changes, bool check, bool diff) {
    QString text;
    for (const Change& change : changes) {
        text += (check ? QStringLiteral("would change ") : QStringLiteral("changed ")) +
                itemText(change) + QLatin1Char('\n');
        if (diff)
            text += QStringLiteral("  - ") + valueText(change.before) + QStringLiteral("\n  + ") +
                    valueText(change.after) + QLatin1Char('\n');
    }
    if (changes.isEmpty())
        text += QStringLiteral("no change\n");
    return text;
}

QJsonArray changesJson(const QList<Change>& changes) {
    QJsonArray list;
    for (const Change& change : changes)
        list.append(change.json());
    return list;
}

} // namespace

namespace CliCommands {

int apply(const CliArguments& args) {
    // The document is read and parsed first; then rights, VirtualBox and the host state are
    // checked and the plan is made, so nothing changes before the document is known to fit.
    const QStringList operands = operandsOf(args);
    if (operands.size() != 1)
        return usageError(QStringLiteral("'apply' needs one FILE, or - for standard input"));
    int exitCode = kExitOk;
    const auto document = readDocument(operands[0], &exitCode);
    if (!document)
        return exitCode;
    // --check changes nothing, so it runs without administrator rights.
    if (!args.has("check"))
        if (const auto missing = CliRights::check(QStringLiteral("apply")))
            return *missing;
    if (const auto missing = checkVirtualBox())
        return *missing;
    HostDocument::ReadFailure readFailure;
    // The document decides which users' machines must be read and which unreadable users may be
    // skipped.
    const auto state =
        HostDocument::readState(&readFailure, HostDocument::machinesNeeded(*document),
                                HostDocument::skipUnreadable(*document));
    if (!state) {
        // As `install` and the window word it.
        QStringList details = readFailure.details;
        // Users whose machines could not be read are named, together with the document key that
        // skips them.
        if (!readFailure.unreadUsers.isEmpty())
            details << QStringLiteral("to go on without their machines, name them in "
                                      "service.skip_unreadable: ") +
                           shownList(readFailure.unreadUsers);
        // usersFailed selects usersRefusal(); any other read failure selects unreadRefusal().
        return failureWithDetails(readFailure.usersFailed ? InstallPlanning::usersRefusal()
                                                          : InstallPlanning::unreadRefusal(),
                                  details);
    }
    QStringList errors;
    // The reasons the plan is refused come back in errors.
    const auto plan = HostDocument::plan(*state, *document, &errors);
    if (!plan)
        return failureWithDetails(QStringLiteral("nothing was changed, because the document does "
                                                 "not fit this host:"),
                                  errors);
    const bool check = args.has("check");
    HostDocument::ApplyOutcome outcome;
    // A check applies nothing: its outcome lists the planned changes as done, with no error, so
    // both outputs read as they would after a real run.
    if (check)
        outcome.done = plan->changes;
    else
        outcome = HostDocument::applyPlan(*state, *plan);
    // The plan's warnings come first, then the notes from applying it.
    const QStringList warnings = plan->warnings + outcome.notes;
    // "changed" is true when outcome.done is not empty, in check mode too, where done lists the
    // changes that would be made.
    if (args.json) {
        // On a failure too: what was changed before it must not pass for unchanged.
        QJsonObject result{{QStringLiteral("changed"), !outcome.done.isEmpty()},
                           {QStringLiteral("check"), check},
                           {QStringLiteral("changes"), changesJson(outcome.done)},
                           {QStringLiteral("warnings"), toJson(warnings)}};
        // The install plan the service change was (or would be) made by.
        if (const auto& install = outcome.install ? outcome.install : plan->install)
            result.insert(QStringLiteral("install"), *install);
        if (!outcome.error.isEmpty()) {
            result.insert(QStringLiteral("error"), outcome.error);
            result.insert(QStringLiteral("details"), toJson(outcome.details));
        }
        reportJson(result);
    } else {
        report(changesText(outcome.done, check, args.has("diff")));
        // Warnings go to standard error, so standard output carries only the change list.
        for (const QString& warning : warnings)
            toStderr(QStringLiteral("bramblet-cli: note: ") + shown(warning) + QLatin1Char('\n'));
    }
    // After a failure the exit status is the failure's, with the JSON or text report already
    // printed.
    if (!outcome.error.isEmpty()) {
        // What was changed before the failure is named, so nothing is taken for undone.
        QStringList details = outcome.details;
        for (const Change& change : outcome.done)
            details << QStringLiteral("changed before the failure: ") + itemText(change);
        return failureWithDetails(outcome.error, details);
    }
    return kExitOk;
}

} // namespace CliCommands
