// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <functional>
#include <memory>

// Runs `work` on a thread of `pool` and hands its result to `apply` on the
// thread of `context` (its event loop delivers it). When the context is
// destroyed first, the result is dropped and `apply` never runs; the work
// itself runs to its end, so it must hold everything it uses by value.
template <typename Result>
void runInBackground(QObject* context, std::function<Result()> work,
                     std::function<void(Result)> apply,
                     QThreadPool* pool = QThreadPool::globalInstance()) {
    auto promise = std::make_shared<QPromise<Result>>();
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, context,
                     [watcher, apply = std::move(apply)] {
                         watcher->deleteLater();
                         if (watcher->future().resultCount() > 0)
                             apply(watcher->future().takeResult());
                     });
    watcher->setFuture(promise->future());
    promise->start();
    pool->start([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
}
