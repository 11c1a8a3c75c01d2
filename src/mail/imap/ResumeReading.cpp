#include "ResumeReading.h"

#include "ImapClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

ResumeReading::ResumeReading(ImapClient& component, Account account, QString mailbox,
                             std::function<bool()> stopped)
    : component_(component), account_(std::move(account)), mailbox_(std::move(mailbox)),
      stopped_(std::move(stopped)) {}

void ResumeReading::begin() {
    uidValidity_ = component_.UidValidity();
    lastNumber_ = 0;
    lastUid_ = -1;
    tries_ = 0;
}

void ResumeReading::passed(int number, qint64 uid) {
    lastNumber_ = number;
    lastUid_ = uid;
    tries_ = 0;
}

bool ResumeReading::resume(QString* reason) {
    const QList<int>& delays = component_.tuning().retryDelaysMs;
    // Why the connection was lost, until a try says something better.
    QString why = component_.ReasonOrErrorText();
    while (tries_ < delays.size()) {
        if (!pause(delays[tries_++]))
            break;
        if (tryOnce(&why))
            return true;
        if (!why.isEmpty()) // a check failed: trying again cannot mend it
            break;
        why = component_.ReasonOrErrorText();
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
    c.setSsl(account_.ssl);
    c.setPort(account_.port);
    if (c.Connect(account_.host) != 1 || c.SendRawCommand(QStringLiteral("ID (\"GUID\" \"1\")")).isEmpty() ||
        c.Login(account_.user, account_.password) != 1 || c.SelectMailbox(mailbox_) != 1)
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

// Waits with the window alive; false when the user stopped meanwhile.
bool ResumeReading::pause(int ms) {
    QTimer tick;
    tick.start(10);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (stopped_())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return !stopped_();
}
