// SPDX-License-Identifier: GPL-3.0-or-later

#include "autostart/AutostartSurvey.h"

#include "support/Volumes.h"
#include "vbox/ParallelReader.h"

#include <utility>

namespace {

const QString inaccessibleName = QStringLiteral("<inaccessible>");

} // namespace

QList<UserSurvey> surveyAutostart(const QStringList& users) {
    ParallelReader reader;
    const QList<VMTables::Listing> listings = reader.listAll(users);
    QList<UserSurvey> surveys;
    QList<MachineRef> toRead;
    QList<std::pair<qsizetype, qsizetype>> readInto; // survey and machine of each read
    for (qsizetype i = 0; i < users.size(); ++i) {
        UserSurvey& survey = surveys.emplace_back();
        survey.user = users[i];
        // VirtualBox's own message, with the run's exit status.
        survey.readError = listings[i].error;
        // Each machine with its own UUID: two of one name are both read.
        for (const auto& [name, uuid] : listings[i].sortedMachines()) {
            SurveyedMachine& machine = survey.machines.emplace_back();
            machine.name = name;
            machine.uuid = uuid;
            machine.nameShared = listings[i].nameShared(name);
            machine.facts.user = survey.user;
            machine.facts.machine = name;
            if (name == inaccessibleName) {
                machine.facts.accessible = false;
                machine.setToStart = true;
            } else if (listings[i].unreadable.contains(name)) {
                // Whether it is set to start cannot be told: it counts.
                machine.facts.readError =
                    QStringLiteral(
                        "machine '%1' of user '%2' cannot be told apart from the other lines of "
                        "VirtualBox's list")
                        .arg(name, survey.user);
                machine.setToStart = true;
            } else {
                toRead.append({survey.user, name, machine.uuid});
                readInto.append({i, survey.machines.size() - 1});
            }
        }
    }
    const QList<VMInfoRead> reads = reader.readAll(toRead);
    for (qsizetype i = 0; i < reads.size(); ++i) {
        const VMInfoRead& read = reads[i];
        SurveyedMachine& machine = surveys[readInto[i].first].machines[readInto[i].second];
        if (!read.read) {
            // VirtualBox's message; the machine may be set to start, so it counts.
            machine.facts.readError = read.error;
            machine.setToStart = true;
        } else if (read.record.cfg.isEmpty()) {
            machine.facts.accessible = false;
            machine.setToStart = true;
        } else {
            machine.setToStart = read.record.autostart;
            machine.delay = read.record.delay;
            machine.facts.volume = volumeForFile(settingsFilePath(read.record.cfg));
        }
    }
    return surveys;
}
