// SPDX-License-Identifier: GPL-3.0-or-later

#include "vbox/ParallelReader.h"

#include "vbox/BatchRead.h"

#include <QHash>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

// Both limits are raised to at least 1. A job's width is never below 1, so a perUser or total of 0
// would leave every job unfit and the workers would wait forever.
ParallelReader::ParallelReader(Limits limits) : m_limits(limits) {
    m_limits.total = qMax(1, m_limits.total);
    m_limits.perUser = qMax(1, m_limits.perUser);
}

int ParallelReader::defaultTotal() {
    // A single-core machine still gets two tool runs at once.
    return qMax(2, QThread::idealThreadCount());
}

void ParallelReader::setProgress(std::function<void(const ReadProgress&)> progress) {
    const QMutexLocker locked(&m_lock);
    m_progress = std::move(progress);
}

void ParallelReader::cancel() {
    const QMutexLocker locked(&m_lock);
    m_cancelled = true;
}

bool ParallelReader::isCancelled() const {
    const QMutexLocker locked(&m_lock);
    return m_cancelled;
}

QList<VMTables::Listing> ParallelReader::listAll(const QStringList& users) {
    QList<VMTables::Listing> listings(users.size());
    // Each listing counts as one tool run, since no widths are given. Each job writes only its own
    // index, so `listings` needs no lock.
    runJobs(users, {}, [&](int i) { listings[i] = VMTables::listVMs(users[i]); });
    return listings;
}

QList<VMInfoRead> ParallelReader::readAll(const QList<MachineRef>& machines) {
    QList<VMInfoRead> reads(machines.size());
    const int total = static_cast<int>(machines.size());
    int done = 0; // under m_lock
    // Each user's machines, in the order their users first come.
    QStringList users;
    QHash<QString, QList<qsizetype>> ofUser;
    for (qsizetype i = 0; i < machines.size(); ++i) {
        // A machine without a UUID is counted as done at the start, so `done` can still reach
        // `total`. Its slot in `reads` stays default, which is not read.
        if (machines[i].uuid.isEmpty()) {
            ++done; // nothing to read
            continue;
        }
        if (!ofUser.contains(machines[i].user))
            users.append(machines[i].user);
        ofUser[machines[i].user].append(i);
    }
    struct Job {
        QString user;
        QList<qsizetype> machines; // indexes into `machines`
        QList<BatchRead::Machine> toRead;
    };
    QList<Job> jobs;
    QStringList jobUsers;
    QList<int> widths;
    const int widest = qMin(m_limits.perUser, m_limits.total);
    for (const QString& user : std::as_const(users)) {
        QList<BatchRead::Machine> all;
        for (qsizetype i : ofUser.value(user))
            all.append({machines[i].name, machines[i].uuid});
        // Each run holds indexes k into `all`. ofUser[user][k] maps them back to indexes into
        // `machines`.
        for (const QList<qsizetype>& run : BatchRead::splitIntoRuns(user, all, widest)) {
            Job& job = jobs.emplace_back();
            job.user = user;
            for (qsizetype k : run) {
                job.machines.append(ofUser.value(user)[k]);
                job.toRead.append(all[k]);
            }
            jobUsers.append(user);
            // A run takes only as many places as it can fill. For example, with widest 4, a run of
            // 3 machines has width 3.
            widths.append(qMin(widest, int(run.size())));
        }
    }
    runJobs(jobUsers, widths, [&](int j) {
        const Job& job = jobs[j];
        const QList<VMInfoRead> read =
            BatchRead::readRun(job.user, job.toRead, widths[j], [&](qsizetype) {
                // onEach runs on the pool thread that runs this job. The lock serializes `done`
                // and the progress call, and it also makes setProgress wait for a call in
                // progress.
                const QMutexLocker locked(&m_lock);
                ++done;
                if (m_progress)
                    m_progress(ReadProgress{job.user, done, total});
            });
        for (qsizetype k = 0; k < read.size(); ++k)
            reads[job.machines[k]] = read[k];
    });
    return reads;
}

void ParallelReader::runJobs(const QStringList& users, const QList<int>& widths,
                             const std::function<void(int)>& run) {
    const int total = static_cast<int>(users.size());
    if (total == 0)
        return;
    QList<int> waiting; // jobs not started yet, in order
    for (int i = 0; i < total; ++i)
        waiting.append(i);
    QHash<QString, int> running; // tool runs per user
    int runningAll = 0;          // tool runs in all
    const int widest = qMin(m_limits.perUser, m_limits.total);
    // The default width is 1, used when `widths` is empty. The width is capped at widest, because
    // a job wider than perUser or total could never fit and would block its worker forever.
    const auto width = [&](int job) { return qBound(1, widths.value(job, 1), widest); };
    QWaitCondition changed;

    const auto worker = [&] {
        QMutexLocker locked(&m_lock);
        for (;;) {
            // After a cancel, workers stop taking jobs, and the jobs still waiting are never run.
            if (m_cancelled || waiting.isEmpty())
                return;
            // The first waiting job that fits its user's and the total's room;
            // the others wait.
            qsizetype pick = -1;
            // This is first-fit, not strict order. For example, with perUser 4 and user A already
            // holding 4 places, a waiting job for A is passed over and a later job for B is taken.
            for (qsizetype w = 0; w < waiting.size(); ++w) {
                const int job = waiting[w];
                if (running.value(users[job]) + width(job) <= m_limits.perUser &&
                    runningAll + width(job) <= m_limits.total) {
                    pick = w;
                    break;
                }
            }
            if (pick < 0) {
                // The wait releases m_lock. The worker wakes when a finished job frees room, then
                // scans the waiting list again.
                changed.wait(&m_lock);
                continue;
            }
            const int job = waiting.takeAt(pick);
            const QString& user = users[job];
            running[user] += width(job);
            runningAll += width(job);
            // The lock is dropped around the job so other workers can pick jobs meanwhile. It must
            // be dropped because readAll's progress callback takes m_lock, and holding it here
            // would deadlock.
            locked.unlock();
            run(job);
            locked.relock();
            running[user] -= width(job);
            runningAll -= width(job);
            // Every waiter is woken, because the freed room may fit jobs of several users.
            changed.wakeAll();
        }
    };

    QThreadPool pool;
    const int threads = qMin(m_limits.total, total);
    pool.setMaxThreadCount(threads);
    for (int t = 0; t < threads; ++t)
        pool.start(worker);
    // The call blocks until every worker returns. The workers capture locals by reference, so
    // those locals must outlive them.
    pool.waitForDone();
}
