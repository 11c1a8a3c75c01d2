#pragma once
#include "MailMessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>

// Our IMAP client over TLS: the operations the session uses, one at a time, each waiting for the
// server inside a local event loop so that the window stays alive. While it waits it raises
// AbortCheck (a non-zero answer abandons the operation) and PercentDone (0..100 of the current
// message's literal). With read-ahead, messages that FetchSingle will hand out are decoded ahead on
// threads of their own (DecodeAhead); everything else, signals included, stays on the caller's thread.
class ImapComponent : public QObject {
    Q_OBJECT
public:
    explicit ImapComponent(QObject* parent = nullptr);
    ~ImapComponent() override;

    void Disconnect();
    void setSsl(bool on);
    bool ssl() const;
    void setPort(int port);
    int port() const;

    // 1 when the TCP connection (and TLS on it) is up; anything else is failure.
    int Connect(const QString& host);
    // The server's whole response text (untagged lines and the tagged completion); empty on failure.
    QString SendRawCommand(const QString& line);
    int Login(const QString& user, const QString& password);
    int SelectMailbox(const QString& name);
    int NumMessages() const;
    // Message by sequence number (bUid false); null on failure or abort.
    std::unique_ptr<MailMessage> FetchSingle(int number, bool bUid);
    QString LastErrorText() const;
    // Why the last operation failed, in words for the user: the server's refusal with its response
    // code, or the network or TLS trouble. Never the password; empty when nothing failed.
    QString LastFailureReason() const;

    // The message as the server sent it, undecoded, with its arrival time; false on failure or abort.
    bool FetchRaw(int number, bool bUid, QByteArray* raw, QDateTime* internalDate = nullptr);
    bool isConnected() const;

    // Time-outs in milliseconds: connecting with its TLS handshake and greeting (30 s), and silence
    // from the server while a command waits for its answer (60 s).
    void setConnectTimeout(int ms);
    void setIdleTimeout(int ms);

    // Read-ahead: tells the component that the next fetches will be first..last in order, so it may
    // keep up to depth single-message FETCH requests in flight. Depth 1 turns read-ahead off.
    void setReadAhead(int first, int last);
    void clearReadAhead();
    void setReadAheadDepth(int depth);
    int readAheadDepth() const;
    // Bytes of read-ahead answers the component may hold (received but not yet handed out, plus the
    // socket's buffer); no further read-ahead request is sent while they reach this bound.
    // Bytes of answers to keep requested ahead (estimated from the sizes of the messages read so far);
    // the depth caps the count of requests.
    void setReadAheadBytesInFlight(qint64 bytes);
    qint64 readAheadBytesInFlight() const;
    void setReadAheadBufferLimit(qint64 bytes);
    qint64 readAheadBufferLimit() const;
    // The most read-ahead bytes held at once since the last reset, and the FETCH requests sent.
    qint64 peakBufferedBytes() const;
    int fetchRequestsSent() const;
    void resetStats();

Q_SIGNALS:
    void AbortCheck(int* abort);
    void PercentDone(int percent);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
