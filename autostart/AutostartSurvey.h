// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "autostart/StartVerdict.h"
#include "vbox/VMTables.h"

#include <QList>
#include <QString>
#include <QStringList>

// One machine as the boot service will meet it.
struct SurveyedMachine {
    QString name;
    QString uuid; // its own, also when another machine of the user has its name
    // Another listed machine of the user has this name: only the UUID tells
    // them apart.
    bool nameShared = false;
    MachineBootFacts facts;
    // Set to start at boot; an inaccessible machine, or one VirtualBox could
    // not be read for (facts.readError), counts, since it cannot be told and it
    // will not start either way.
    bool setToStart = false;
    qint64 delay = 0; // its start delay in seconds, as VirtualBox reports it
};

// One user's machines, or VirtualBox's error when they could not be listed.
struct UserSurvey {
    QString user;
    QString readError;               // which user, VirtualBox's message and how the run ended
    QList<SurveyedMachine> machines; // every listed machine, sorted by name (case aside)
};

// Reads every user's machines afresh from VirtualBox, in parallel, for judging
// what the next boot will start. Leaves no trace in any window's tables.
QList<UserSurvey> surveyAutostart(const QStringList& users);
