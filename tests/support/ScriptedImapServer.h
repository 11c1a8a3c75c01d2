#pragma once
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

// A tiny IMAP server on loopback (port 0) for the protocol faults a real server will not produce:
// it reads whole commands (answering "+" to synchronizing literals), records them, and answers
// LOGIN, ID, SELECT or EXAMINE, NOOP and FETCH from `messages` unless `hook` takes the command first.
// It runs in the test's own thread: the client's waiting loop drives it.
class ScriptedImapServer : public QTcpServer {
    Q_OBJECT
public:
    explicit ScriptedImapServer(QObject* parent = nullptr);
    bool start();                                                   // plain TCP
    bool startTls(const QSslCertificate& cert, const QSslKey& key); // implicit TLS
    quint16 port() const { return serverPort(); }

    QByteArray greeting = "* OK scripted server ready\r\n";
    QList<QByteArray> messages; // message n is messages[n - 1]
    int answerDelayMs = 0;      // FETCH answers wait this long each (as a slow link would)
    // Return true when the command was answered here. command excludes the tag, literals inline.
    std::function<bool(const QByteArray& tag, const QByteArray& command)> hook;

    QList<QByteArray> commands; // every command received, without its tag
    int connections = 0;
    int maxOutstandingFetches = 0;
    bool clientDisconnected = false;

    void send(const QByteArray& bytes);
    // Sends in pieces, one every intervalMs; closes the connection afterwards when closeAfter.
    void sendSlowly(const QByteArray& bytes, int chunk, int intervalMs, bool closeAfter = false);
    void dropConnection();
    // Sends, then closes once the bytes are out (a server that says BYE and hangs up).
    void sendThenClose(const QByteArray& bytes);
    QByteArray fetchAnswer(int n) const;
    int fetchCount() const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void readClient();
    void answer(const QByteArray& tag, const QByteArray& command);

    bool tls_ = false;
    QSslCertificate cert_;
    QSslKey key_;
    QPointer<QTcpSocket> client_;
    QByteArray buffer_;
    QByteArray command_; // the command being assembled across literals
    qint64 literalLeft_ = 0;
    int outstandingFetches_ = 0;
    QList<std::function<void()>> queue_;
    class QTimer* pacer_ = nullptr;
    bool slowSending_ = false;
    QByteArray afterSlow_;
};
