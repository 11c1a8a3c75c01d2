#pragma once
#include <QByteArray>
#include <QDateTime>

#include <functional>
#include <memory>

// Work the component's owner does on a message read ahead, on a thread of its own, while reading
// goes on (in the program: decoding it). The component starts it once the message's answer is
// complete, waits for it when the message is asked for, and cancels it when nobody wants the answer
// any more.
class AheadWork {
public:
    virtual ~AheadWork() = default;
    // True once the work is over; safe from any thread.
    virtual bool finished() const = 0;
    // Someone is about to wait for it in the event loop: its end must wake the loop.
    virtual void markWaited() = 0;
    virtual void cancel() = 0;
};
using AheadWorkPtr = std::shared_ptr<AheadWork>;
// Starts the work on one message: its raw bytes and its arrival time.
using AheadWorkStarter = std::function<AheadWorkPtr(const QByteArray& raw, const QDateTime& internalDate)>;
