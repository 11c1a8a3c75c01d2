#pragma once
#include "AheadWork.h"
#include "MailMessage.h"

#include <QByteArray>
#include <QDateTime>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Decodes read-ahead answers on threads of their own, taken in the order they arrive, while the
// thread that owns the connection goes on reading and handing out messages (in order: it waits for
// each message's own job). Decoding is most of the work a message costs; on other threads it
// overlaps the reading instead of adding to it.
class DecodeAhead {
public:
    struct Job : AheadWork {
        // Written before submit, then read by the decoding thread only.
        QByteArray raw;
        QDateTime internalDate;
        // Valid once `ready` holds.
        MailMessage message;
        std::atomic<bool> ready{false};
        std::atomic<bool> cancelled{false};
        std::atomic<bool> waitedFor{false};

        bool finished() const override { return ready.load(); }
        void markWaited() override { waitedFor = true; }
        void cancel() override { cancelled = true; }
    };
    using JobPtr = std::shared_ptr<Job>;

    // threads: how many messages may be decoded at once.
    explicit DecodeAhead(int threads = 2);
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    JobPtr submit(const QByteArray& raw, const QDateTime& internalDate);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<JobPtr> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
