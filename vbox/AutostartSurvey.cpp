/*
 * Builds, for each user, a list of that user's VirtualBox machines, each with whether it starts at
 * boot and the facts that bear on that start: whether its settings are readable and which volume
 * holds its settings file. Each user gets a fresh VMTables, which lists the names and then reads
 * each machine by name. An empty listing gets a read error only when VirtualBox also fails to
 * answer a version query.
 */
#include "vbox/AutostartSurvey.h"

#include "support/Volumes.h"
#include "vbox/VBoxManage.h"

namespace {

// A listed name equal to this text is not read at all and goes straight to the inaccessible branch
// below.
const QString inaccessibleName = QStringLiteral("<inaccessible>");

// An empty listing is either a user without machines or a VirtualBox that did
// not answer; asking for its version tells the two apart.
QString readErrorFor(const QString& user) {
    if (!VBoxManage(user).run(QStringLiteral("--version")).trimmed().isEmpty())
        return {};
    return QStringLiteral("VirtualBox gave no answer when run as %1").arg(user);
}

} // namespace

QList<UserSurvey> surveyAutostart(const QStringList& users) {
    QList<UserSurvey> surveys;
    for (const QString& user : users) {
        UserSurvey survey;
        survey.user = user;
        VMTables tables;
        const QStringList names = tables.loadVMList(user);
        if (names.isEmpty())
            survey.readError = readErrorFor(user);
        for (const QString& name : names) {
            SurveyedMachine machine;
            machine.name = name;
            machine.uuid = tables.vm_uuids.value(name);
            machine.facts.user = user;
            machine.facts.machine = name;
            const auto record =
                name == inaccessibleName ? std::nullopt : tables.readVMInfo(user, name, true);
            // A machine with no record, or one whose record has an empty settings path, is marked
            // inaccessible and counted as set to start; it gets no volume.
            if (!record || record->cfg.isEmpty()) {
                machine.facts.accessible = false;
                machine.setToStart = true;
            } else {
                machine.setToStart = record->autostart;
                machine.facts.volume = volumeForFile(settingsFilePath(record->cfg));
            }
            survey.machines.append(machine);
        }
        surveys.append(survey);
    }
    return surveys;
}
