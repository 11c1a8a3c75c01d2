#include "ImapWait.h"

#include "ImapLink.h"
#include "ImapTuning.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace {
constexpr int kTickMs = 10;       // the loop wakes at least this often
constexpr int kQueryEveryMs = 10; // abort queries while data keeps flowing
// A turn of the loop longer than this ran a nested event loop (a message box, Help, a dialog): its
// time says nothing about the server, whose answer may be waiting unread.
constexpr int kNestedTurnMs = 1000;
} // namespace

WaitResult ImapWait::wait(const std::function<bool()>& done, int silenceMs, WaitFor what,
                          const std::function<void()>& afterRead, bool probe) {
    const bool server = what == WaitFor::Server;
    QTimer tick;
    tick.start(kTickMs);
    QElapsedTimer idle;
    idle.start();
    QElapsedTimer turn;
    turn.start();
    QElapsedTimer sinceQuery;
    bool firstTurn = true;
    qint64 seen = link_.received();
    qint64 probedAt = -1; // silence when the NOOP went out
    while (true) {
        // Waiting for our own work, reading goes on; a broken answer then fails the next command.
        if (!link_.pump(done, hooks_.deliver) && server)
            return WaitResult::ProtocolError;
        if (done())
            return WaitResult::Done;
        if (server && link_.ended())
            return WaitResult::Closed;
        // Silence is judged here, right after reading whatever had arrived, and never across a turn
        // that ran a nested loop.
        if (link_.received() != seen || turn.elapsed() >= kNestedTurnMs) {
            seen = link_.received();
            idle.start();
            probedAt = -1;
        } else if (server) {
            const qint64 silent = idle.elapsed();
            if (silent >= silenceMs || (probedAt >= 0 && silent - probedAt >= tuning_.noopAnswerMs)) {
                silence_ = int(qMin<qint64>(silent, INT_MAX));
                return WaitResult::TimedOut;
            }
            if (probe && probedAt < 0 && silent >= tuning_.noopAfterMs && hooks_.probe) {
                probedAt = silent;
                hooks_.probe();
            }
        }
        turn.start();
        if (afterRead)
            afterRead();
        // Work of our own is on a message already received in full: it is handed out, and a stop
        // takes effect right after it.
        if (server && (firstTurn || sinceQuery.elapsed() >= kQueryEveryMs)) {
            firstTurn = false;
            const bool abort = hooks_.abortRequested();
            sinceQuery.start();
            if (abort)
                return WaitResult::Aborted;
            if (!link_.socket()) // disconnected by someone while we let the window run
                return WaitResult::Closed;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
