// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "autostart/AutostartConfig.h"
#include "autostart/StartVerdict.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One finding of the boot check: a line of text and what to do about it.
struct DoctorFinding {
    enum Level { Ok, Note, Problem } level = Ok;
    QString topic; // "virtualbox", "autostart-tool", "service", "config", "policy", "user"
    QString text;
    QString hint;
};

// One machine set to start at boot and what the boot service will do with it.
struct MachineOutlook {
    MachineBootFacts facts;
    QString uuid;
    bool nameShared = false;   // another machine of the user has its name
    StartVerdict atNextBoot;   // with what is installed now
    StartVerdict afterInstall; // with the stored policy, installed again now
};

// Whether, and why not, each machine set to start at boot will start: the
// checks behind "bramblet-cli doctor".
struct DoctorReport {
    QList<DoctorFinding> findings;
    QList<MachineOutlook> machines;
    // Why the host's users could not be listed: then nothing can be said of
    // what the boot will do for them, which counts as a problem.
    QString usersError;

    bool hasProblems() const;
};

// Examines VirtualBox, the installed boot service and its configuration, the
// stored policy and every given user's machines. `usersError`: why the users
// could not be listed (the given ones are then not all there are).
DoctorReport examineBoot(const AutostartConfig& config, const QStringList& users,
                         const QString& usersError = {});
