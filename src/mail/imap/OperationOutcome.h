#pragma once
#include "ImapWait.h"

#include <QByteArray>
#include <QString>

// How the component's last operation ended: the technical text (set by every operation, success
// included), the reason in words for the user when it failed, and one outcome that the caller acts
// on (pick the reading up again, tell the user to come back later...).
struct OperationOutcome {
    enum class Kind {
        Done,
        Failed,         // for any other reason: aborted, busy, refused by the component itself
        AnsweredNo,     // the server is there and said NO to the command
        ConnectionLost, // closed, reset, silent or broken
        RefusedForNow   // the server refuses further fetches for now (over quota, unavailable)
    };
    QString text;
    QString reason;
    Kind kind = Kind::Done;

    // A new operation: nothing has failed yet.
    void begin() {
        kind = Kind::Done;
        reason.clear();
    }
    // A wait that did not complete. unavailable: the server said goodbye as unavailable.
    void waitFailed(WaitResult w, bool unavailable);
    // A command's tagged completion; a FETCH's NO means something else than another command's.
    void answered(const QByteArray& status, const QByteArray& text, bool fetch);
};
