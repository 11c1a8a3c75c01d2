/*
 * Holds one IMAP connection's socket and cuts what it receives into whole responses. open() resets
 * the error state and starts a plain or TLS connect, and handlers bound to context_ record socket
 * and certificate errors as they arrive; drop() disconnects those handlers, aborts the socket and
 * clears the assembler. pump() moves bytes from the socket into the ResponseAssembler, either
 * straight into a literal's storage or through a 64 KiB chunk, and hands each complete response to
 * deliver until done holds. A failed assembler or a ParseError thrown from deliver marks the link
 * broken until the next drop or open.
 */
#include "ImapLink.h"

#include "ImapParser.h"

#include <QSslCertificate>
#include <QSslConfiguration>

namespace {
// Size of the staging buffer for reads outside a literal; pump takes at most this much per turn of
// its loop.
constexpr qint64 kChunk = 64 * 1024;
}

ImapLink::ImapLink(QObject* context) : context_(context) {
    chunk_.resize(kChunk);
}

bool ImapLink::open(const QString& host, const QString& address, int port, bool tls, qint64 socketBuffer,
                    QString* error) {
    // drop leaves dropped_ and the error fields alone, so they are reset here by hand; it also
    // discards any half-assembled response from the previous socket.
    drop();
    dropped_ = false;
    socketError_.clear();
    socketErrorCode_ = QAbstractSocket::UnknownSocketError;
    sslErrors_.clear();
    tls_ = tls;

    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    if (tls) {
        const QString caFile = qEnvironmentVariable("BRACKENLOOM_CA_FILE");
        if (!caFile.isEmpty()) {
            const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
            // A CA file that yields no certificate fails open before any socket exists, instead of
            // connecting with only the default CAs.
            if (extra.isEmpty()) {
                *error = QStringLiteral("no certificate could be read from %1").arg(caFile);
                return false;
            }
            conf.addCaCertificates(extra);
        }
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        conf.setProtocol(QSsl::SecureProtocols);
    }

    auto* s = new QSslSocket;
    socket_ = s;
    setSocketBuffer(socketBuffer);
    // Handlers use context_ as receiver, so drop's disconnect on context_ removes all three.
    QObject::connect(s, &QSslSocket::sslErrors, context_, [this](const QList<QSslError>& errors) {
        for (const QSslError& e : errors)
            sslErrors_ << e.errorString();
    });
    QObject::connect(s, &QAbstractSocket::errorOccurred, context_, [this, s](QAbstractSocket::SocketError e) {
        dropped_ = true;
        // Only the first socket error is kept, so later errors on the same connection do not
        // overwrite it.
        if (socketError_.isEmpty()) {
            socketError_ = s->errorString();
            socketErrorCode_ = e;
        }
    });
    QObject::connect(s, &QAbstractSocket::disconnected, context_, [this] { dropped_ = true; });
    if (tls) {
        s->setSslConfiguration(conf);
        // address is what is dialed; host is the name TLS sends and verifies.
        s->connectToHostEncrypted(address, quint16(port), host);
    } else {
        s->connectToHost(address, quint16(port));
    }
    // True only means the attempt started; the outcome shows later through established(), ended()
    // and failure().
    return true;
}

void ImapLink::drop() {
    if (socket_) {
        QSslSocket* s = socket_;
        // Disconnecting first keeps any signal raised during abort from reaching the handlers.
        QObject::disconnect(s, nullptr, context_, nullptr);
        s->abort();
        s->deleteLater();
    }
    socket_ = nullptr;
    broken_ = false;
    in_.reset();
}

bool ImapLink::established() const {
    // A TLS socket reaches ConnectedState before its handshake completes, so encryption is checked
    // as well.
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState &&
           (!tls_ || socket_->isEncrypted());
}

void ImapLink::write(const QByteArray& bytes) {
    if (!socket_)
        return;
    socket_->write(bytes);
    socket_->flush();
}

void ImapLink::setSocketBuffer(qint64 bytes) {
    if (socket_)
        socket_->setReadBufferSize(bytes);
}

QString ImapLink::failure() const {
    // Certificate errors take precedence over the socket's own message.
    if (!sslErrors_.isEmpty())
        return QStringLiteral("certificate refused: ") + sslErrors_.join(QStringLiteral("; "));
    return socketError_;
}

bool ImapLink::pump(const std::function<bool()>& done,
                    const std::function<void(const QByteArray&)>& deliver) {
    if (broken_)
        return false;
    // done() is checked before every read, so once the caller has what it needs, later bytes stay
    // in the socket.
    while (socket_ && socket_->bytesAvailable() > 0 && !done()) {
        qint64 n = 0;
        if (in_.inLiteral()) {
            qsizetype room = 0;
            // Inside a literal the socket writes directly into the assembler's storage, so a large
            // body is not copied through chunk_; room bounds the read.
            char* dst = in_.literalSpace(&room);
            n = socket_->read(dst, room);
            if (n > 0)
                in_.literalWritten(qsizetype(n));
        } else {
            n = socket_->read(chunk_.data(), kChunk);
            if (n > 0)
                in_.feed(chunk_.constData(), qsizetype(n));
        }
        // Nothing read, or a read error: the loop ends with true, leaving end-of-stream to
        // ended().
        if (n <= 0)
            break;
        received_ += n;
        if (in_.failed()) {
            parseError_ = in_.error();
            broken_ = true;
            return false;
        }
        try {
            while (in_.hasResponse())
                deliver(in_.takeResponse());
        } catch (const Imap::ParseError& e) {
            // For example, "atom expected" thrown at offset 12 becomes "atom expected at offset
            // 12".
            parseError_ = e.message + " at offset " + QByteArray::number(qint64(e.offset));
            broken_ = true;
            return false;
        }
    }
    return true;
}
