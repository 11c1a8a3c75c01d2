#pragma once
#include "ImapTuning.h"

// Read-ahead: which message numbers to request before they are asked for, and how many at a time.
// The reader says which range it is about to read in order; the component asks how many more
// requests to send whenever it hands a message out.
class ReadAhead {
public:
    void start(int first, int last, int depth);
    void stop() { active_ = false; }
    bool active() const { return active_; }
    // Message `number` was asked for: nothing at or before it is worth requesting ahead any more.
    void passed(int number);
    // Requests from `number` on were dropped: they are to be sent again.
    void rewind(int number) { next_ = qMin(next_, number); }
    bool hasNext() const { return next_ <= last_; }
    int takeNext() { return next_++; }
    // The answers held are the requests ahead and the bytes received but not handed out.
    // How many more requests to send now; zero until a whole batch is worth sending.
    int wanted(int ahead, qint64 held, const ImapTuning& t) const;
    void noteMessageSize(qint64 bytes) { avgMessage_ = qMax<qint64>(1024, (avgMessage_ * 7 + bytes) / 8); }

private:
    bool active_ = false;
    int next_ = 0;
    int last_ = 0;
    qint64 avgMessage_ = 32 << 10; // running estimate of a message's size, for answers not yet here
};
