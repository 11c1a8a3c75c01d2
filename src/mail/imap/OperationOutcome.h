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
    // The network alone is to blame: the connection was closed, reset or silent past the time-outs,
    // or its TLS handshake was cut short, and the server had said nothing against us on it (no BYE
    // with a response code, no [ALERT]). Trying again may mend that; it cannot mend a refusal.
    bool networkFault = false;
    // The server's host name could not be looked up.
    bool hostUnknown = false;

    // What the connection told of its end, beside the wait's result.
    struct Ending {
        QByteArray byeCode; // the response code of the server's BYE, upper case
        bool alerted = false;
        bool certificateRefused = false;
        bool hostUnknown = false;
    };

    // A new operation: nothing has failed yet.
    void begin() {
        kind = Kind::Done;
        reason.clear();
        networkFault = false;
        hostUnknown = false;
    }
    // A wait that did not complete.
    void waitFailed(WaitResult w, const Ending& ending);
    // A command's tagged completion; a FETCH's NO means something else than another command's.
    void answered(const QByteArray& status, const QByteArray& text, bool fetch);
};
