// SPDX-License-Identifier: GPL-3.0-or-later

#include "MachineStore.h"

#include "Output.h"
#include "VmProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

#include <pwd.h>
#include <unistd.h>

// Finds the per-user state folder, reads and writes the machine registry there as JSON, and
// resolves a machine argument to one entry of the public machines list. load fills the list, then
// passes it to VmProcess::reapDead and passes each machine to GuestProps::dropTransient.
// loadForChange takes the folder's lock file first and keeps it until the store is destroyed; a
// save that follows a plain load runs without that lock. save writes filtered copies, commits
// atomically, and only then calls VmProcess::endQueued and GuestProps::publish.
QString MachineStore::userName() {
    const QString configured = qEnvironmentVariable("VBOXSIM_USER");
    if (!configured.isEmpty())
        return configured;
    if (const passwd* entry = getpwuid(geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return {};
}

QString MachineStore::stateFolder() {
    const QString configured = qEnvironmentVariable("VBOXSIM_HOME");
    if (!configured.isEmpty())
        return configured;
    // HOME is used when set and non-empty, otherwise the passwd home; if both are empty the result
    // is /.vboxsim at the root.
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) {
        if (const passwd* entry = getpwuid(geteuid()))
            home = QString::fromLocal8Bit(entry->pw_dir);
    }
    return home + QStringLiteral("/.vboxsim");
}

QString MachineStore::registryFile() {
    return stateFolder() + QStringLiteral("/machines.json");
}

bool MachineStore::load() {
    // Cleared first, so a missing, unreadable or damaged registry never leaves machines from an
    // earlier load in the list.
    machines.clear();
    QFile file(registryFile());
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        printError(QStringLiteral("Failed to open the machine registry '%1'").arg(file.fileName()));
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        printError(QStringLiteral("The machine registry '%1' is damaged: %2")
                       .arg(file.fileName(), parseError.errorString()));
        return false;
    }
    const QJsonArray list = document.object().value(QStringLiteral("machines")).toArray();
    // A missing "machines" key gives an empty list, and an entry that is not an object becomes a
    // machine with all default fields.
    for (const QJsonValue& value : list)
        machines.append(Machine::fromJson(value.toObject()));
    VmProcess::reapDead(machines);
    for (Machine& machine : machines)
        GuestProps::dropTransient(machine);
    return true;
}

bool MachineStore::loadForChange() {
    if (!QDir().mkpath(stateFolder())) {
        printError(QStringLiteral("Could not create the folder '%1'").arg(stateFolder()));
        return false;
    }
    // The lock is a separate machines.lock beside the registry. lock() blocks while another
    // process holds it, so false means it could not be taken at all. A lock older than 30000 ms
    // may be taken over as stale.
    m_lock = std::make_unique<QLockFile>(stateFolder() + QStringLiteral("/machines.lock"));
    m_lock->setStaleLockTime(30000);
    if (!m_lock->lock()) {
        printError(
            QStringLiteral("Could not lock the machine registry in '%1'").arg(stateFolder()));
        return false;
    }
    return load();
}

bool MachineStore::save() const {
    QJsonArray list;
    for (const Machine& machine : machines) {
        // Each machine is passed through GuestProps::dropTransient as a copy, so the in-memory
        // list keeps what the file leaves out.
        Machine stored = machine;
        GuestProps::dropTransient(stored);
        list.append(stored.toJson());
    }
    // QSaveFile writes to a temporary file and replaces the registry only on commit, so a failed
    // write leaves the old registry intact.
    QSaveFile file(registryFile());
    if (!file.open(QIODevice::WriteOnly)) {
        printError(QStringLiteral("Could not write the machine registry '%1'").arg(registryFile()));
        return false;
    }
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("machines"), list}}).toJson());
    if (!file.commit()) {
        printError(QStringLiteral("Could not write the machine registry '%1'").arg(registryFile()));
        return false;
    }
    VmProcess::endQueued();
    GuestProps::publish();
    return true;
}

Machine* MachineStore::find(const QString& nameOrUuid) {
    // Text shaped like a UUID is looked up only by UUID, with no fallback to names or paths. A
    // machine whose name looks like a UUID is therefore reachable only by its real UUID.
    if (const auto uuid = parseUuid(nameOrUuid)) {
        for (Machine& machine : machines)
            if (machine.uuid == *uuid)
                return &machine;
        return nullptr;
    }
    // Inaccessible machines are skipped by name but can still be found by settings file, which is
    // compared as an exact string.
    for (Machine& machine : machines)
        if (machine.accessible && machine.name == nameOrUuid)
            return &machine;
    for (Machine& machine : machines)
        if (machine.settingsFile == nameOrUuid)
            return &machine;
    return nullptr;
}

std::optional<QString> parseUuid(const QString& text) {
    static const QRegularExpression form(QStringLiteral(
        "^\\{?([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})\\}?$"));
    const auto match = form.match(text);
    // The pattern lets each brace be optional on its own, so this check rejects one-sided forms
    // such as an opening brace without the closing one.
    if (!match.hasMatch() || text.startsWith(QLatin1Char('{')) != text.endsWith(QLatin1Char('}')))
        return std::nullopt;
    return match.captured(1).toLower();
}

QString sanitisedFileName(const QString& name) {
    // VirtualBox keeps a few ASCII characters and the letters from Latin-1 to the
    // end of Hangul, replacing everything else (quotes, $, `, /, control
    // characters) with an underscore; a leading dot would hide the file.
    QString result;
    // Working on UCS-4 code points means a character beyond the Basic Multilingual Plane, such as
    // an emoji, becomes one underscore, not two.
    const QList<uint> codePoints = name.toUcs4();
    for (const uint c : codePoints) {
        const bool kept = c == ' ' || c == '(' || c == ')' || c == '-' || c == '.' ||
                          (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                          (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xa0 && c <= 0xd7af);
        if (kept)
            result.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1));
        else
            result.append(QLatin1Char('_'));
    }
    if (result.startsWith(QLatin1Char('.')))
        result[0] = QLatin1Char('_');
    return result;
}
