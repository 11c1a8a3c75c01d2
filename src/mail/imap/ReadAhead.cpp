#include "ReadAhead.h"

#include <QtGlobal>

void ReadAhead::start(int first, int last, int depth) {
    active_ = depth > 1 && first <= last;
    next_ = first;
    last_ = last;
}

void ReadAhead::passed(int number) {
    if (active_)
        next_ = qMax(next_, number + 1);
}

int ReadAhead::wanted(int ahead, qint64 held, const ImapTuning& t) const {
    if (!active_)
        return 0;
    // Requests worth having on their way, then refilled in batches of a quarter of that rather than
    // one per message handed out.
    const int depth = qBound(1, t.depth, 512);
    const qint64 byBytes = qMax<qint64>(1, qMax<qint64>(0, t.inFlightBytes) / qMax<qint64>(1, avgMessage_));
    const int allowed = int(qMin<qint64>(depth - 1, byBytes));
    const int batchSize = qMax(1, allowed / 4);
    if (ahead > 0 && ahead > allowed - batchSize)
        return 0;
    if (held >= t.bufferLimit)
        return 0;
    return qMax(0, qMin(allowed - ahead, last_ - next_ + 1));
}
