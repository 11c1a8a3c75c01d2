#pragma once
#include "AheadWork.h"
#include "ImapTuning.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>

// Our IMAP client over TLS: the operations the session uses, one at a time, each waiting for the
// server inside a local event loop so that the window stays alive. While it waits it raises
// AbortCheck (a non-zero answer abandons the operation) and PercentDone (0..100 of the current
// message's literal). It hands out messages as the server sent them; with read-ahead, the owner's
// work on the messages FetchMessage will hand out (decoding, in the program) starts ahead, on threads
// of the owner's. Everything else, signals included, stays on the caller's thread.
class ImapClient : public QObject {
    Q_OBJECT
public:
    explicit ImapClient(QObject* parent = nullptr);
    ~ImapClient() override;

    void Disconnect();
    void setSsl(bool on);
    void setPort(int port);

    // 1 when the TCP connection (and TLS on it) is up; anything else is failure.
    int Connect(const QString& host);
    // The server's whole response text (untagged lines and the tagged completion); empty on failure.
    QString SendRawCommand(const QString& line);
    int Login(const QString& user, const QString& password);
    // Opens the mailbox read-only (EXAMINE): the program never changes a mailbox, and a read-write
    // open would take the messages' \Recent state from the mail program that should see it.
    int SelectMailbox(const QString& name);
    int NumMessages() const;
    QString LastErrorText() const;
    // Why the last operation failed, in words for the user: the server's refusal with its response
    // code, or the network or TLS trouble. Never the password; empty when nothing failed.
    QString LastFailureReason() const;
    // The reason for the user when there is one, else the technical text (a reading-stopped box).
    QString ReasonOrErrorText() const {
        const QString reason = LastFailureReason();
        return reason.isEmpty() ? LastErrorText() : reason;
    }

    // The message as the server sent it, undecoded, with its arrival time; false on failure or abort.
    bool FetchRaw(int number, bool bUid, QByteArray* raw, QDateTime* internalDate = nullptr);

    // The work started on messages read ahead (null: none).
    void setAheadWork(AheadWorkStarter start);
    // A message with the owner's work on it: when work was started on it ahead, that work, finished
    // (waited for in the event loop); else the raw message and its arrival time. False on failure
    // or abort.
    struct Fetched {
        QByteArray raw;
        QDateTime internalDate;
        AheadWorkPtr work;
    };
    bool FetchMessage(int number, bool bUid, Fetched* out);
    bool isConnected() const;

    // Picking a reading up again: whether the last operation failed because the connection was lost
    // (closed, reset, silent, broken) or because the server refuses further fetches for now (over
    // quota, unavailable); the mailbox's UIDVALIDITY from SELECT; the UID of the last message handed
    // out; and the UID of message `number` asked for on its own (-1 on failure).
    bool ConnectionLost() const;
    bool RefusedForNow() const;
    // The last operation's command was answered NO: the server is there and said no to it.
    bool LastAnsweredNo() const;
    // The last operation failed for the network alone: the connection was closed, reset or silent
    // past the time-outs, or its TLS handshake was cut short, while the server said nothing against
    // it, its certificate passed the check and its name was found. Only that is worth trying again.
    bool NetworkFault() const;
    // The last Connect failed because the server's host name could not be looked up.
    bool HostUnknown() const;
    qint64 UidValidity() const;
    qint64 LastUid() const;
    qint64 FetchUid(int number);

    // Read-ahead: tells the component that the next fetches will be first..last in order, so it may
    // keep FETCH requests for the following messages in flight (within the tuning's bounds). Until
    // clearReadAhead, messages keep the numbers they have now: when one is expunged, the later ones are
    // still asked for by those numbers.
    void setReadAhead(int first, int last);
    void clearReadAhead();

    // Time-outs, read-ahead bounds and counters, for tests and benchmarks.
    ImapTuning& tuning();

Q_SIGNALS:
    void AbortCheck(int* abort);
    // Asked right before read-ahead requests go out: a true answer holds them back. Handlers answer
    // at once, without yielding (a Stop can only have been clicked at an earlier yield).
    void StopRequested(bool* stop);
    void PercentDone(int percent);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
