#include "ResumeReading.h"

#include "ImapClient.h"

ResumeReading::ResumeReading(ImapClient& component, Account account, QString mailbox,
                             std::function<bool()> stopped)
    : component_(component), account_(std::move(account)), mailbox_(std::move(mailbox)),
      stopped_(std::move(stopped)), waits_(component_, stopped_) {}

void ResumeReading::begin() {
    uidValidity_ = component_.UidValidity();
    lastNumber_ = 0;
    lastUid_ = -1;
    waits_.restart();
}

void ResumeReading::passed(int number, qint64 uid) {
    lastNumber_ = number;
    lastUid_ = uid;
    waits_.restart();
}

bool ResumeReading::resume(QString* reason) {
    // Why the connection was lost, until a try says something better.
    QString why = component_.ReasonOrErrorText();
    while (waits_.next()) {
        if (tryOnce(&why))
            return true;
        if (!why.isEmpty()) // a check failed: trying again cannot mend it
            break;
        why = component_.ReasonOrErrorText();
        // A name that cannot be looked up in the middle of a reading is the network going away (the
        // lookups fail first); a refusal would only be asked again, a wrong password included.
        if (!component_.NetworkFault() && !component_.HostUnknown())
            break;
    }
    if (stopped_())
        why.clear();
    *reason = why;
    return false;
}

// A failed connection step leaves `reason` empty (the component's text says why); a failed check
// says why itself.
bool ResumeReading::tryOnce(QString* reason) {
    reason->clear();
    ImapClient& c = component_;
    if (!account_.logIn(c) || c.SelectMailbox(mailbox_) != 1)
        return false;
    if (c.UidValidity() != uidValidity_) {
        *reason = QStringLiteral("the mailbox was replaced on the server meanwhile");
        return false;
    }
    if (lastNumber_ > 0) {
        const qint64 uid = c.FetchUid(lastNumber_);
        if (uid < 0)
            return false;
        if (uid != lastUid_) {
            *reason = QStringLiteral("messages were removed from the mailbox meanwhile");
            return false;
        }
    }
    return true;
}
