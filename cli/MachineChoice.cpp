// SPDX-License-Identifier: GPL-3.0-or-later

#include "cli/MachineChoice.h"

#include "cli/CommandSupport.h"

#include <QRegularExpression>

using CliSupport::quoted;
using CliSupport::shown;

namespace {

// Only chooses the wording of the not-found message: 8-4-4-4-12 hex digits, in either case.
bool looksLikeUuid(const QString& word) {
    static const QRegularExpression uuid(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return uuid.match(word).hasMatch();
}

QString uuidList(const QList<VMTables::Listing::Machine>& machines) {
    QStringList uuids;
    for (const auto& machine : machines)
        uuids << shown(machine.uuid);
    return uuids.join(QStringLiteral(", "));
}

// A refusal chooses nothing: name and uuid stay empty.
MachineChoice refused(const QString& error) {
    return {{}, {}, error};
}

} // namespace

MachineChoice chooseMachine(const VMTables::Listing& listing, const QString& user,
                            const QString& word) {
    QList<VMTables::Listing::Machine> byUuid;
    QList<VMTables::Listing::Machine> byName;
    // Machines are visited in the listing's sorted order, which decides which match comes first.
    for (const auto& machine : listing.sortedMachines()) {
        // UUIDs match in any letter case, and an empty UUID never matches; names must match
        // exactly, case included.
        if (!machine.uuid.isEmpty() && machine.uuid.compare(word, Qt::CaseInsensitive) == 0)
            byUuid << machine;
        if (machine.name == word)
            byName << machine;
    }
    const QString ofUser = QStringLiteral(" of user ") + quoted(user);

    // A UUID match wins unless a different machine holds the word as its name; a machine named by
    // its own UUID is accepted.
    if (!byUuid.isEmpty()) {
        // A machine may be named like another one's UUID.
        for (const auto& machine : std::as_const(byName))
            if (machine.uuid.compare(byUuid.first().uuid, Qt::CaseInsensitive) != 0)
                return refused(quoted(word) + QStringLiteral(" is the UUID of machine ") +
                               quoted(byUuid.first().name) +
                               QStringLiteral(" and the name of another machine") + ofUser +
                               QStringLiteral(" (UUID ") + shown(machine.uuid) +
                               QStringLiteral("); nothing was changed"));
        return {byUuid.first().name, byUuid.first().uuid, {}};
    }
    // Checked only when no UUID matched, and before names, so a word that also matches an
    // unreadable line is refused even if a readable machine has that name.
    if (listing.unreadable.contains(word))
        return refused(QStringLiteral("machine ") + quoted(word) + ofUser +
                       QStringLiteral(" cannot be told apart from the other lines of "
                                      "VirtualBox's list (a machine name that spans or forges "
                                      "lines); nothing was changed"));
    // An unmatched word shaped 8-4-4-4-12 gets "has no machine with UUID"; any other word gets
    // "has no machine named".
    if (byName.isEmpty())
        return refused(QStringLiteral("user ") + quoted(user) +
                       (looksLikeUuid(word) ? QStringLiteral(" has no machine with UUID ")
                                            : QStringLiteral(" has no machine named ")) +
                       quoted(word));
    // Which of two machines of one name would change is not for the program to guess.
    if (byName.size() > 1)
        return refused(QStringLiteral("user ") + quoted(user) +
                       QStringLiteral(" has more than one machine named ") + quoted(word) +
                       QStringLiteral(" (UUIDs ") + uuidList(byName) +
                       QStringLiteral("); name the one to change by its UUID"));
    // Exactly one machine holds the name.
    return {byName.first().name, byName.first().uuid, {}};
}
