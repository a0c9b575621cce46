// SPDX-License-Identifier: GPL-3.0-or-later

#include "vbox/BatchRead.h"

#include "privileged/AuthorizationLayer.h"
#include "support/BundlePaths.h"
#include "support/Log.h"
#include "support/Shell.h"
#include "support/Text.h"
#include "support/ToolTimeout.h"
#include "vbox/ReadFrames.h"
#include "vbox/VBoxManage.h"

#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace BatchRead {

const QString READER = QStringLiteral("bramblet-readvms");

namespace {

// How long the reader may take to end a run past its limit, in seconds.
constexpr int kEndingGraceSeconds = 2;

QByteArray freshToken() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

// What the reader accepts as a UUID: nothing that could shift a frame line.
bool plainUuid(const QString& uuid) {
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9A-Fa-f-]{1,64}\\z"));
    return pattern.match(uuid).hasMatch();
}

struct Command {
    QStringList argv;
    // The same for the privileged helper: "readvms" and the words after the
    // reader but VBoxManage's path (the helper names its own).
    QStringList helperWords;
};

// The reader's command for these UUIDs (each plain, so bare in the text).
Command readerCommand(const QString& reader, const QByteArray& token, int parallel, int timeout,
                      const QStringList& uuids) {
    Command command;
    command.argv = {reader,
                    QString::fromLatin1(token),
                    QString::number(parallel),
                    QString::number(timeout),
                    QString::number(ReadFrames::kOutputCap),
                    VBoxManage::toolPath()};
    command.argv += uuids;
    command.helperWords = QStringList{QStringLiteral("readvms")} + command.argv.mid(1, 4) + uuids;
    return command;
}

QString quoted(const QString& text) {
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

VMInfoRead failedRead(const QString& user, const QString& name, const QString& why) {
    VMInfoRead read;
    read.error = QStringLiteral("VirtualBox could not read machine %1 of user %2: %3")
                     .arg(quoted(name), quoted(user), why);
    return read;
}

int timeoutSeconds() {
    return ToolTimeout::seconds(ToolTimeout::kVBoxManageSeconds);
}

} // namespace

QList<QList<qsizetype>> splitIntoRuns(const QString& user, const QList<Machine>& machines,
                                      int parallel) {
    // Each UUID adds itself and a blank to an otherwise fixed command.
    const QString reader = Path::executablePath(READER).value_or(READER);
    const Command empty =
        readerCommand(reader, freshToken(), std::max(1, parallel), timeoutSeconds(), {});
    // The helper's words, as long as a command line of them would be.
    const qsizetype base = (QStringList{QStringLiteral("run-as-user"), user} + empty.helperWords)
                               .join(QLatin1Char(' '))
                               .toUtf8()
                               .size();
    QList<QList<qsizetype>> runs;
    qsizetype used = base;
    for (qsizetype i = 0; i < machines.size(); ++i) {
        const qsizetype cost = machines[i].uuid.toUtf8().size() + 1;
        if (runs.isEmpty() || used + cost > qsizetype(MAX_COMMAND_BYTES)) {
            runs.emplace_back();
            used = base;
        }
        runs.last().append(i);
        used += cost;
    }
    return runs;
}

QList<VMInfoRead> readRun(const QString& user, const QList<Machine>& machines, int parallel,
                          const std::function<void(qsizetype)>& onEach, const QByteArray& token) {
    QList<VMInfoRead> reads(machines.size());
    const auto settle = [&](qsizetype i, const VMInfoRead& read) {
        reads[i] = read;
        if (onEach)
            onEach(i);
    };
    // Each UUID is read once, whichever machines it stands for.
    QHash<QString, QList<qsizetype>> machinesOf;
    QStringList uuids;
    for (qsizetype i = 0; i < machines.size(); ++i) {
        if (!plainUuid(machines[i].uuid)) {
            settle(i, failedRead(user, machines[i].name,
                                 QStringLiteral("its UUID is not one VirtualBox gives")));
            continue;
        }
        if (!machinesOf.contains(machines[i].uuid))
            uuids.append(machines[i].uuid);
        machinesOf[machines[i].uuid].append(i);
    }
    if (uuids.isEmpty())
        return reads;

    const auto reader = Path::executablePath(READER);
    if (!reader) {
        for (const QString& uuid : std::as_const(uuids))
            for (qsizetype i : machinesOf.value(uuid))
                settle(i, failedRead(
                              user, machines[i].name,
                              QStringLiteral("not run: the program's %1 is missing").arg(READER)));
        return reads;
    }
    const QByteArray runToken = token.isEmpty() ? freshToken() : token;
    const int width = std::clamp<int>(parallel, 1, int(uuids.size()));
    const int timeout = timeoutSeconds();
    const Command command = readerCommand(*reader, runToken, width, timeout, uuids);
    // Each read's limit, in as many rounds as the reads take, and the reader's own start.
    const qsizetype rounds = (uuids.size() + width - 1) / width;
    const int runLimit =
        int(std::min<qsizetype>(rounds * (timeout + kEndingGraceSeconds) + timeout, 24 * 3600));

    QStringList covered;
    for (const QString& uuid : std::as_const(uuids))
        covered << Text::visible(quoted(machines[machinesOf.value(uuid).first()].name)) +
                       QStringLiteral(" {") + uuid + QLatin1Char('}');
    const VBoxManage tool(user);
    log(QStringLiteral("Reading %1 machine(s) of user %2 in one run: %3")
            .arg(uuids.size())
            .arg(quoted(user), covered.join(QStringLiteral(", "))),
        Logger::TMP_LOG);

    ReadFrames frames(runToken, uuids);
    const auto framed = [&](const QString& uuid, const ToolOutcome& outcome) {
        for (qsizetype i : machinesOf.value(uuid))
            settle(i, VMTables::vmInfoFrom(user, machines[i].name, outcome));
    };
    const ToolOutcome run = tool.runProgram(
        command.argv, command.helperWords, runLimit,
        [&](const char* data, std::size_t size) { frames.feed(data, size, framed); });

    const QStringList missing = frames.unframed();
    if (missing.isEmpty() && run.succeeded() && frames.fault().isEmpty())
        return reads;
    // Why the rest has no answer: how the run went, else what its output lacked.
    const QString why = !run.succeeded() ? run.failure() : frames.fault();
    log(QStringLiteral("The run for user %1 did not answer for %2 machine(s): %3")
            .arg(quoted(user))
            .arg(missing.size())
            .arg(why.isEmpty() ? frames.fault() : why),
        Logger::TMP_LOG);
    for (const QString& uuid : missing)
        for (qsizetype i : machinesOf.value(uuid))
            settle(i, failedRead(user, machines[i].name, why.isEmpty() ? frames.fault() : why));
    return reads;
}

} // namespace BatchRead
