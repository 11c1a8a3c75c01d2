/*
 * Turns a failed wait or a tagged completion into the outcome's kind. waitFailed also sets
 * networkFault and hostUnknown, while answered leaves them as they are.
 */
#include "OperationOutcome.h"

void OperationOutcome::waitFailed(WaitResult w, const Ending& ending) {
    const bool closed = w == WaitResult::Closed;
    hostUnknown = closed && ending.hostUnknown;
    // A time-out always counts as a network fault. A close counts only when the server left no BYE
    // code, no alert, no certificate refusal and no lookup failure.
    networkFault = w == WaitResult::TimedOut || (closed && ending.byeCode.isEmpty() && !ending.alerted &&
                                                 !ending.certificateRefused && !ending.hostUnknown);
    switch (w) {
    // Done keeps the kind, but the two flags above are already reset to false.
    case WaitResult::Done:
        return;
    case WaitResult::Aborted:
        kind = Kind::Failed;
        return;
    case WaitResult::Closed:
        kind = ending.byeCode.startsWith("UNAVAILABLE") ? Kind::RefusedForNow : Kind::ConnectionLost;
        return;
    case WaitResult::TimedOut:
    case WaitResult::ProtocolError:
        kind = Kind::ConnectionLost;
        return;
    }
}

void OperationOutcome::answered(const QByteArray& status, const QByteArray& text, bool fetch) {
    if (status == "OK")
        kind = Kind::Done;
    else if (fetch) // Gmail's answer once the day's download allowance is used up
        kind = status == "NO" && text.toUpper().startsWith("[OVERQUOTA") ? Kind::RefusedForNow : Kind::Failed;
    else
        kind = status == "NO" ? Kind::AnsweredNo : Kind::Failed;
}
