#pragma once
#include "ResponseAssembler.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QStringList>
#include <functional>

// The byte stream to the server: the TLS socket, what went wrong with it, and the cutting of what it
// received into whole responses. Knows nothing of commands: each response goes to `deliver`.
class ImapLink {
public:
    explicit ImapLink(QObject* context);
    ~ImapLink() { drop(); }
    ImapLink(const ImapLink&) = delete;
    ImapLink& operator=(const ImapLink&) = delete;

    // Starts connecting to address (TLS with the system's CAs plus BRACKENLOOM_CA_FILE's; the host
    // name is the SNI and the name checked on the certificate); false with `error` set when it cannot
    // even start.
    bool open(const QString& host, const QString& address, int port, bool tls, qint64 socketBuffer,
              QString* error);
    void drop();
    bool connected() const {
        return socket_ && !dropped_ && socket_->state() == QAbstractSocket::ConnectedState;
    }
    // Connected, and encrypted when TLS was asked for: the link is ready for the greeting.
    bool established() const;
    // The connection ended and nothing it sent is left to read.
    bool ended() const { return !socket_ || (dropped_ && socket_->bytesAvailable() == 0); }
    QSslSocket* socket() const { return socket_; }
    void write(const QByteArray& bytes);
    void setSocketBuffer(qint64 bytes);

    // Moves what the socket holds through the assembler, stopping as soon as `done` holds so that data
    // for later requests stays in the socket. False on a protocol error (the link is broken from then).
    bool pump(const std::function<bool()>& done, const std::function<void(const QByteArray&)>& deliver);

    qint64 received() const { return received_; }
    const Imap::ResponseAssembler& assembler() const { return in_; }
    bool broken() const { return broken_; }
    QByteArray parseError() const { return parseError_; }
    // Why the connection ended, as the socket or the TLS layer told it; empty when it did not say.
    QString failure() const;
    QAbstractSocket::SocketError errorCode() const { return socketErrorCode_; }
    const QStringList& sslErrors() const { return sslErrors_; }

private:
    QObject* context_;
    QPointer<QSslSocket> socket_;
    bool tls_ = false;
    bool dropped_ = false;
    QString socketError_;
    QAbstractSocket::SocketError socketErrorCode_ = QAbstractSocket::UnknownSocketError;
    QStringList sslErrors_;
    Imap::ResponseAssembler in_;
    QByteArray chunk_;
    bool broken_ = false; // the server broke the protocol: nothing more is read from this connection
    QByteArray parseError_;
    qint64 received_ = 0;
};
