#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class QTemporaryDir;

// A private Dovecot IMAP server on loopback with implicit TLS, started by dovecot.sh in a temporary
// folder. One account (user()/password()) with INBOX and the [Gmail]/... mailboxes. The server stops
// with this object, and also when the test process dies (dovecot.sh watches our PID).
class DovecotServer {
public:
    DovecotServer();
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    // Temporary folder, free port; returns once the server accepts TLS logins.
    bool start(QString* error = nullptr);
    void stop();
    bool isRunning() const { return port_ != 0; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return port_; }
    QString serverSpec() const; // "127.0.0.1:PORT", for BRACKENLOOM_IMAP_SERVER
    QString caFile() const;     // PEM of the throw-away CA, for BRACKENLOOM_CA_FILE
    QString user() const { return user_; }
    QString password() const { return password_; }
    // Account to create; only before start().
    void setAccount(const QString& user, const QString& password);
    // How the Gmail folders are named (dovecot.sh --profile): "english" (the default), "german",
    // "googlemail", or "plain" (no SPECIAL-USE attributes); only before start().
    void setProfile(const QString& profile) { profile_ = profile; }
    // The server's certificate and key, for a scripted server the same CA vouches for.
    QString certFile() const;
    QString keyFile() const;
    QString dir() const;
    QString logText() const;

    // Puts raw RFC 5322 messages into a mailbox in order: sequence numbers follow the list.
    bool append(const QString& mailbox, const QList<QByteArray>& messages, QString* error = nullptr);
    // Same, with the server's arrival time (INTERNALDATE) of each message; invalid dates mean "now".
    bool append(const QString& mailbox, const QList<QByteArray>& messages,
                const QList<QDateTime>& internalDates, QString* error = nullptr);
    bool clear(const QString& mailbox); // removes every message
    bool expunge(const QString& mailbox, int sequenceNumber);
    bool setFlags(const QString& mailbox, int seq, const QString& flags); // replaces them
    QStringList flags(const QString& mailbox, int seq);                   // read-only look
    QStringList allFlags(const QString& mailbox);            // every message's flags, sorted, one text each
    int count(const QString& mailbox);                       // -1 on failure
    QByteArray fetchRaw(const QString& mailbox, int seq);    // read-only look
    QDateTime internalDate(const QString& mailbox, int seq); // the server's arrival time

    // Runs imap_tool.py against this server; the tool's stdout, or an error text.
    bool runTool(const QStringList& args, QByteArray* output = nullptr, QString* error = nullptr,
                 int timeoutMs = 600000) const;

private:
    std::unique_ptr<QTemporaryDir> tmp_;
    QString user_ = QStringLiteral("demo@example.com");
    QString password_ = QStringLiteral("demo-password");
    QString profile_ = QStringLiteral("english");
    quint16 port_ = 0;
};
