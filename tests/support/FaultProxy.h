#pragma once
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

// A TCP proxy on loopback between the program and a test server, for the faults a healthy network
// never makes. It forwards both ways; the armed fault strikes one chosen connection once the server
// has sent it a chosen number of bytes. It runs in the test's own thread, driven by whatever event
// loop is running (the program's waits included).
class FaultProxy : public QTcpServer {
    Q_OBJECT
public:
    enum class Fault {
        None,
        Reset,    // the connection is reset (RST), both ways
        Cut,      // nothing more passes either way, and the connection stays open
        Stall,    // nothing passes for stallMs, then everything held goes on
        HoldBack, // the server's bytes beyond the count are held until release()
    };
    struct Rule {
        Fault fault = Fault::None;
        qint64 afterBytes = 0; // of the server's bytes on that connection
        int onConnection = 1;  // 1 is the first connection the proxy accepts
        int stallMs = 0;
        bool thenRefuse = false; // after striking, the proxy stops accepting: the server seems gone
    };

    explicit FaultProxy(quint16 upstreamPort, QObject* parent = nullptr);
    ~FaultProxy() override;
    bool start();
    quint16 port() const { return serverPort(); }
    QString serverSpec() const; // "127.0.0.1:PORT", for BRACKENLOOM_IMAP_SERVER

    Rule rule;
    int connections = 0; // accepted so far
    bool struck = false; // the fault has struck
    void release();      // lets held bytes through and forwards freely from then on

    // Where a run's phases end, connection by connection: the count of the server's bytes passed on
    // when the client spoke after something new from the server (in IMAP, and in a TLS handshake, the
    // client speaks once an answer is complete), the last entry being all it passed on.
    QList<QList<qint64>> boundaries() const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Pair {
        int number = 0;
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
        QByteArray toServer; // client bytes waiting for the server's connection
        QByteArray held;     // server bytes held back
        QByteArray heldUp;   // client bytes held back during a stall, sent on after it
        qint64 down = 0;     // server bytes forwarded to the client
        QList<qint64> spoke; // `down` each time the client spoke after new server bytes
        bool blocked = false;
    };
    void fromServer(Pair& p);
    void fromClient(Pair& p);
    void strike(Pair& p);
    void flushHeld(Pair& p);

    quint16 upstream_;
    QList<std::shared_ptr<Pair>> pairs_;
};
