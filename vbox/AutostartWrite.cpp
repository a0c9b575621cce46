// SPDX-License-Identifier: GPL-3.0-or-later

// Writing a machine's autostart settings: one modifyvm run, after the
// machine's name is confirmed and, on Linux, the user's autostart database
// made ready.
#include "vbox/VMTables.h"

#include "support/Log.h"
#include "support/Shell.h"
#include "vbox/AutostartDatabase.h"
#include "vbox/StopType.h"
#include "vbox/VBoxManage.h"

namespace {

QString quoted(const QString& text) {
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

} // namespace

bool VMTables::writeVMAutostart(const QString& user, const QString& name, bool autostart,
                                qint64 delay, QString* error, const QString& stopType,
                                QString* note) {
    setError(error, QString());
    setError(note, QString());
    const auto uuid = vm_uuids.constFind(name);
    if (uuid == vm_uuids.cend()) {
        setError(error, QStringLiteral("user %1 has no machine named %2 listed")
                            .arg(quoted(user), quoted(name)));
        return false;
    }
    const AutostartWrite write = writeAutostart(user, name, *uuid, autostart, delay, stopType);
    // The confirming read leaves a stored record as it was: it may already
    // hold the values being written.
    if (!storedRecord(user, name))
        storeVMInfo(user, name, write.confirmation);
    setError(error, write.error);
    setError(note, write.note);
    return write.written;
}

VMTables::AutostartWrite VMTables::writeAutostart(const QString& user, const QString& name,
                                                  const QString& uuid, bool autostart, qint64 delay,
                                                  const QString& stopType) {
    AutostartWrite write;
    // The type goes into the command line as it is: only VirtualBox's words.
    if (!stopType.isEmpty() && StopType::parse(stopType) != stopType) {
        write.error = QStringLiteral("%1 is no stop type").arg(quoted(stopType));
        return write;
    }
    write.confirmation = fetchVMInfo(user, name, uuid);
    if (!write.confirmation.read) {
        write.error = write.confirmation.error;
        log(QStringLiteral("Not written: VirtualBox does not confirm the machine's name for its "
                           "UUID ") +
                uuid,
            Logger::TMP_LOG);
        return write;
    }
    const vm_attrib& held = write.confirmation.record;
    const QString newStopType = autostart
                                    ? (stopType.isEmpty() ? StopType::forAutostart() : stopType)
                                    : QStringLiteral("disabled");
    // VirtualBox for Linux counts the machine in the user's autostart database
    // when its autostart or stop type changes, and refuses the change without
    // a database the user can write. A stop type not reported may change.
    if (AutostartDatabase::inUse()) {
        const bool switchesStart = !write.confirmation.complete || held.autostart != autostart;
        const bool switchesStop = held.stopType != newStopType;
        if (switchesStart || switchesStop) {
            const bool stopCounted =
                !held.stopType.isEmpty() && held.stopType != QLatin1String("disabled");
            const AutostartDatabase::Readiness database = AutostartDatabase::prepare(
                user, switchesStart && held.autostart && !autostart,
                switchesStop && stopCounted && newStopType == QLatin1String("disabled"));
            if (!database.ready) {
                write.error = database.error;
                log(database.error, Logger::TMP_LOG);
                return write;
            }
            write.note = database.note(user);
            if (database.set)
                write.databasePath = database.path;
        }
    }
    // VBoxAutostart starts machines headless whatever their front end says.
    // Bramblet sets "headless" only over VirtualBox's default, so a machine
    // that starts at boot with "headless" is taken to be Bramblet's doing and
    // goes back to the default when it stops starting at boot; any other front
    // end is the user's, and stays.
    QStringList frontend;
    if (autostart && held.frontend.isEmpty())
        frontend = {QStringLiteral("--defaultfrontend"), QStringLiteral("headless")};
    else if (!autostart && held.autostart && held.frontend == QLatin1String("headless"))
        frontend = {QStringLiteral("--defaultfrontend"), QStringLiteral("default")};
    // One run: VirtualBox takes the options of one modifyvm together and saves
    // them once, or none of them. Each one word, never a command line.
    const ToolOutcome run = VBoxManage(user).read(
        QStringList{QStringLiteral("modifyvm"), uuid, QStringLiteral("--autostart-enabled"),
                    autostart ? QStringLiteral("on") : QStringLiteral("off"),
                    QStringLiteral("--autostop-type"), newStopType} +
        frontend + QStringList{QStringLiteral("--autostart-delay"), QString::number(delay)});
    QString entry = run.output;
    if (!run.succeeded())
        entry += (entry.isEmpty() ? QString() : QStringLiteral("\n")) + run.failure();
    log(entry, Logger::TMP_LOG);
    write.written = run.succeeded();
    if (write.written)
        return write;
    // Plain words first; VirtualBox's own lines after.
    const bool cutShort =
        run.started && (run.timedOutAfter > 0 || run.overflowedAt > 0 || run.signal != 0);
    const QString sentence =
        cutShort ? QStringLiteral("Saving the autostart settings of machine %1 of user %2 was "
                                  "cut short; VirtualBox may or may not hold them.")
        : !run.started
            ? QStringLiteral("VirtualBox could not be run to save the autostart settings of "
                             "machine %1 of user %2; nothing was changed.")
            : QStringLiteral("VirtualBox refused the autostart settings of machine %1 of user "
                             "%2; nothing of them was changed.");
    write.error = sentence.arg(quoted(name), quoted(user));
    if (!write.note.isEmpty())
        write.error += QLatin1Char('\n') + write.note;
    write.error += QLatin1Char('\n') + run.failure();
    return write;
}
