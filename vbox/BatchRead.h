// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "vbox/VMTables.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Reads many machines of one user with one run of the machine reader
// (bramblet-readvms), started through runasuser with administrator rights for
// another user: one sudo and one runasuser for all of them, where reading one
// at a time takes one of each per machine. The reader runs `parallel` reads at
// a time, each with its own time limit and output limit, so a machine that
// hangs or floods is that machine's error and the others are still read.
namespace BatchRead {

// The reader's name in the bundle's libexec folder.
extern const QString READER;

// One machine to read: its listed name and its UUID.
struct Machine {
    QString name;
    QString uuid;
};

// The machines split into runs, each a list of indexes into `machines`: as
// few as fit the privileged command's length limit, in the order given.
QList<QList<qsizetype>> splitIntoRuns(const QString& user, const QList<Machine>& machines,
                                      int parallel);

// Reads the machines in one run (they must fit: splitIntoRuns). Each read comes
// back as fetchVMInfo's would, in the order given; `onEach(i)` is called as
// machine i's read arrives, from the calling thread. A machine whose frame is
// missing or does not check out is an error naming what went wrong, never
// another machine's read. `token` is the run's random frame token (a fresh one
// when empty).
QList<VMInfoRead> readRun(const QString& user, const QList<Machine>& machines, int parallel,
                          const std::function<void(qsizetype)>& onEach = {},
                          const QByteArray& token = {});

} // namespace BatchRead
