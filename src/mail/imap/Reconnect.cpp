/*
 * Logs an account in over an ImapClient, and waits between tries after network faults.
 * RetryAfterNetworkFault runs one attempt, then alternates RetryWaits::next and again for as long
 * as the client reports a network fault.
 */
#include "Reconnect.h"

#include "ImapClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

bool ImapAccount::logIn(ImapClient& c) const {
    c.setSsl(ssl);
    c.setPort(port);
    return c.Connect(host) == 1 && !c.SendRawCommand(QStringLiteral("ID (\"GUID\" \"1\")")).isEmpty() &&
           c.Login(user, password) == 1;
}

bool RetryWaits::next() {
    const QList<int>& delays = c_.tuning().retryDelaysMs;
    if (tries_ >= delays.size() || stopped_())
        return false;
    // The 10 ms timer keeps events arriving, so processEvents returns at least that often and the
    // stop query and elapsed time get checked.
    QTimer tick;
    tick.start(10);
    QElapsedTimer t;
    t.start();
    const int ms = delays[tries_++];
    while (t.elapsed() < ms) {
        if (stopped_())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return !stopped_();
}

bool RetryAfterNetworkFault(ImapClient& c, const std::function<bool()>& stopped,
                            const std::function<bool()>& attempt, const std::function<bool()>& again) {
    if (attempt())
        return true;
    RetryWaits waits(c, stopped);
    while (c.NetworkFault() && waits.next()) {
        if (again())
            return true;
    }
    return false;
}
