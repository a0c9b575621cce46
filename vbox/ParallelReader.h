// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "vbox/VMTables.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>

// One machine to read: whose, which, and the UUID its listing gave it.
struct MachineRef {
    QString user;
    QString name;
    QString uuid;
};

// How far a batch of reads has come: the user whose machine was read last,
// and how many of the batch are done.
struct ReadProgress {
    QString user;
    int done = 0;
    int total = 0;
};

// Runs VirtualBox reads for many machines at once: at most `total` tool runs
// together, and at most `perUser` of them for one user (each user's VirtualBox
// service answers its clients one after another, so more only queue there).
// A user's machines are read in one run of the machine reader (BatchRead),
// which takes as many of the `total` places as reads it makes at once.
// Every call blocks its caller until the batch is done or cancelled.
class ParallelReader {
public:
    struct Limits {
        int total = defaultTotal();
        int perUser = 4;
    };
    ParallelReader() : ParallelReader(Limits{}) {}
    explicit ParallelReader(Limits limits);

    // Called on the reading threads after each machine read (listings are
    // not counted); may be empty. Replacing it waits for a call in progress to end, so once it is
    // set empty no further call reaches the old one.
    void setProgress(std::function<void(const ReadProgress&)> progress);
    // From any thread: no further read starts; those running (a user's whole
    // run of the machine reader) end normally.
    void cancel();
    bool isCancelled() const;

    // Each user's machines, in the users' order (one listing per user).
    QList<VMTables::Listing> listAll(const QStringList& users);
    // Each machine's fresh read, in the order given, each user's machines in
    // one run (more only when they do not fit one command line); a read that
    // was not made (cancelled, or a machine without a UUID) comes back not `read`.
    QList<VMInfoRead> readAll(const QList<MachineRef>& machines);

    // Runs run(i) for every job on the reading threads, keeping to the limits;
    // `users[i]` is job i's user. For work other than the reads above (the
    // benchmark issues the bare tool runs this way).
    void runEach(const QStringList& users, const std::function<void(int)>& run) {
        runJobs(users, {}, run);
    }

    const Limits& limits() const { return m_limits; }
    // The number of cores, at least 2.
    static int defaultTotal();

private:
    // Runs run(i) for every job, keeping to the limits; `users[i]` is job i's
    // user and `widths[i]` how many tool runs it makes at once (1 when not given).
    void runJobs(const QStringList& users, const QList<int>& widths,
                 const std::function<void(int)>& run);

    Limits m_limits;
    mutable QMutex m_lock;
    std::function<void(const ReadProgress&)> m_progress;
    bool m_cancelled = false;
};
