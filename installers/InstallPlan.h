// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "autostart/AutostartConfig.h"
#include "autostart/InstallOutlook.h"
#include "autostart/StopBudget.h"
#include "vbox/VMTables.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the program knows when an install is asked for, besides the policy:
// the users (or why they could not be listed) and every user's machines set
// to start, gathered afresh.
struct InstallFacts {
    // Why the users could not be listed; empty when they were.
    QString usersError;
    AutostartGathering gathering;
    // Users whose VirtualBox could not be read that the administrator chose
    // to go on without (install --skip-unreadable, apply's
    // service.skip_unreadable, the sheet's button).
    QStringList skipUnreadable;
};

// The one decision behind `install`, the window's Install sheet, apply's
// service change and the Ansible service module: install, uninstall or
// refuse, and with what. Every front end renders it and decides nothing of
// its own.
struct InstallPlan {
    enum Action { Install, Uninstall, Refuse };
    Action action = Refuse;

    // Refuse: the sentence ("nothing was changed, because ..."), the lines
    // behind it (the users script's or VirtualBox's messages), and the users
    // whose VirtualBox could not be read (empty when the users could not be
    // listed): naming them in skipUnreadable lets the install go on.
    QString refusal;
    QStringList details;
    QStringList unreadUsers;

    // Install: the machines the boot service will start, those set to start
    // it will not start (and why), those left out unread, the volumes to wait
    // for (sorted), how long the stop may take.
    QList<MachineBootFacts> starting;
    QList<HeldBack> heldBack;
    QList<MachineBootFacts> unbound;
    QStringList withoutVolume;
    QStringList volumes;
    QList<QStringList> stopTypesPerUser; // of every machine set to start, per user
    StopBudget::Budget budget;
    // Users whose names VirtualBox cannot read in its configuration file.
    QStringList leftOut;
    // Users gone past: their machines are not known, and not in the lists above.
    QStringList skipped;
    // "No machine will start at boot: ..."; empty when one will.
    QString nothingToStart;
    // What the administrator should know before answering, a sentence each.
    QStringList notes;

    bool refused() const { return action == Refuse; }
    QString actionName() const;

    // The plan as `install --json` and apply report it: action, vms,
    // held_back, unbound, without_volume, volumes, left_out, skipped,
    // nothing_to_start, stop_timeout, notes (and refusal, details,
    // unread_users when refused).
    QJsonObject json() const;
};

namespace InstallPlanning {

// The one rule: a failed user list or an unread user not gone past refuses;
// machines set to start (read, left unread, or without a volume) install;
// none uninstalls, unless a user's machines are unknown, which refuses too.
InstallPlan decide(const AutostartConfig& policy, const InstallFacts& facts);

// The refusal of a failed user list and of unread users, as every front end
// words it.
QString usersRefusal();
QString unreadRefusal();

// The stop types of the machines to start, one list per user.
QList<QStringList> stopTypesPerUser(const QList<MachineBootFacts>& machines);

} // namespace InstallPlanning
