#pragma once
#include "Reconnect.h"

#include <QString>
#include <functional>

class ImapClient;

// Picks a reading up again after its connection was lost: connects, logs in and selects the same
// mailbox, then makes sure the mailbox is still the one being read (same UIDVALIDITY, and the last
// message read still has its UID at its number, so nothing before it went away). Tries a few times
// per drop, waiting longer each time; the count starts again once a message comes through. A try
// refused by the server, or by the certificate check, ends it: waiting does not change that answer.
class ResumeReading {
public:
    using Account = ImapAccount;

    ResumeReading(ImapClient& component, Account account, QString mailbox, std::function<bool()> stopped);

    // The mailbox as reading starts (right after its SELECT).
    void begin();
    // Message `number` came through with this UID.
    void passed(int number, qint64 uid);
    // True when reading can go on; false with `reason` set (the server's words or the network error),
    // or with an empty reason when the user stopped meanwhile.
    bool resume(QString* reason);

private:
    bool tryOnce(QString* reason);

    ImapClient& component_;
    Account account_;
    QString mailbox_;
    std::function<bool()> stopped_;
    RetryWaits waits_;
    qint64 uidValidity_ = -1;
    int lastNumber_ = 0;
    qint64 lastUid_ = -1;
};
