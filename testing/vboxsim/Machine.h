// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "GuestProperty.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// One simulated virtual machine: the settings VirtualBox keeps for it that the
// simulator needs to print or change.
struct Machine {
    QString name;
    QString uuid; // without braces, lower case
    QString settingsFile;
    QString osType = QStringLiteral("Other");
    int memoryMB = 128;
    QString state = QStringLiteral("poweroff"); // the machine-readable state word
    QString stateChangeTime;                    // as VirtualBox prints VMStateChangeTime
    bool autostartEnabled = false;
    quint32 autostartDelay = 0;
    QString autostopType = QStringLiteral("Disabled");
    QString defaultFrontend; // empty means the default front end
    QString description;
    // False when VirtualBox cannot read the machine's settings file (a volume
    // not mounted, a file damaged): it is listed as "<inaccessible>".
    bool accessible = true;
    // The VM process of a machine started by the simulator (0: none, as for a
    // machine put into a state with simstate).
    qint64 processId = 0;
    // The guest: whether it entered ACPI mode (it can be told to power off by
    // the power button), and how many seconds it then takes (-1: it ignores it).
    bool guestAcpi = true;
    int acpiShutdownSeconds = 2;
    // Set with simguest: the guest then powers off by itself that long after
    // the power button, in its VM process, whoever pressed it; when the button
    // was pressed (ms since 1970, 0: not pressed since the start).
    bool acpiShutdownSet = false;
    qint64 acpiPressedAt = 0;
    // The simulated guest: its additions report the guest this many seconds
    // after the start (-1: no additions), and its VM process listens on
    // portHost:port this many seconds after the start (port 0: none).
    int additionsSeconds = -1;
    QString portHost;
    int port = 0;
    int portSeconds = 0;

    QList<GuestProperty> guestProperties; // sorted by name

    // The name VirtualBox lists: an inaccessible machine's name is unknown.
    QString listedName() const;

    QString folder() const;
    // A running or paused machine is held by its VM process's session.
    bool isLocked() const;

    QJsonObject toJson() const;
    static Machine fromJson(const QJsonObject& object);
};

// The state words the simulator can be put into.
bool isKnownState(const QString& state);

// The current time the way VirtualBox prints a state change.
QString stateTimestampNow();
