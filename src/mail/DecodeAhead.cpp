#include "DecodeAhead.h"

#include "MimeDecode.h"
#include "ThreadCache.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <pthread.h>

DecodeAhead::DecodeAhead(int threads) {
    for (int i = 0; i < std::max(1, threads); ++i)
        threads_.emplace_back([this] { run(); });
}

DecodeAhead::~DecodeAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const JobPtr& job : queue_)
            job->cancelled = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

DecodeAhead::JobPtr DecodeAhead::submit(const QByteArray& raw, const QDateTime& internalDate) {
    auto job = std::make_shared<Job>();
    job->raw = raw;
    job->internalDate = internalDate;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(job);
    }
    wake_.notify_one();
    return job;
}

void DecodeAhead::run() {
    pthread_setname_np(pthread_self(), "mail-decode"); // tells it apart in top and profilers
    for (;;) {
        JobPtr job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                break;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        if (!job->cancelled)
            job->message = DecodeMessage(job->raw, job->internalDate);
        job->raw = QByteArray();
        job->ready = true;
        // The waiting side sets waitedFor before it looks at ready, and this side sets ready before
        // it looks at waitedFor: one of the two always sees the other, so no wake is lost.
        if (job->waitedFor)
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app, [] {}, Qt::QueuedConnection);
    }
    ThreadCache::Release();
}
