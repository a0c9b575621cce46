#include "vbox/ParallelReader.h"

#include <QHash>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

ParallelReader::ParallelReader(Limits limits) : m_limits(limits) {
    m_limits.total = qMax(1, m_limits.total);
    m_limits.perUser = qMax(1, m_limits.perUser);
}

int ParallelReader::defaultTotal() {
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
    runJobs(
        users, [&](int i) { listings[i] = VMTables::listVMs(users[i]); }, false);
    return listings;
}

QList<VMInfoRead> ParallelReader::readAll(const QList<MachineRef>& machines) {
    QList<VMInfoRead> reads(machines.size());
    QStringList users;
    for (const MachineRef& machine : machines)
        users.append(machine.user);
    runJobs(
        users,
        [&](int i) {
            if (!machines[i].uuid.isEmpty())
                reads[i] = VMTables::fetchVMInfo(machines[i].user, machines[i].name, machines[i].uuid);
        },
        true);
    return reads;
}

void ParallelReader::runJobs(const QStringList& users, const std::function<void(int)>& run,
                             bool report) {
    const int total = static_cast<int>(users.size());
    if (total == 0)
        return;
    QList<int> waiting; // jobs not started yet, in order
    for (int i = 0; i < total; ++i)
        waiting.append(i);
    QHash<QString, int> running; // per user
    int done = 0;
    QWaitCondition changed;

    const auto worker = [&] {
        QMutexLocker locked(&m_lock);
        for (;;) {
            if (m_cancelled || waiting.isEmpty())
                return;
            // The first waiting job whose user has room; the others wait.
            qsizetype pick = -1;
            for (qsizetype w = 0; w < waiting.size(); ++w)
                if (running.value(users[waiting[w]]) < m_limits.perUser) {
                    pick = w;
                    break;
                }
            if (pick < 0) {
                changed.wait(&m_lock);
                continue;
            }
            const int job = waiting.takeAt(pick);
            const QString& user = users[job];
            ++running[user];
            locked.unlock();
            run(job);
            locked.relock();
            --running[user];
            ++done;
            if (report && m_progress)
                m_progress(ReadProgress{user, done, total});
            changed.wakeAll();
        }
    };

    QThreadPool pool;
    const int threads = qMin(m_limits.total, total);
    pool.setMaxThreadCount(threads);
    for (int t = 0; t < threads; ++t)
        pool.start(worker);
    pool.waitForDone();
}
