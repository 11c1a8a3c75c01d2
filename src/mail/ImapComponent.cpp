#include "ImapComponent.h"

#include "DecodeAhead.h"
#include "FailureReason.h"
#include "HostLookup.h"
#include "ImapParser.h"
#include "MimeDecode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <functional>
#include <list>

namespace {

constexpr qint64 kChunk = 64 * 1024;
// Most the socket takes from the kernel and decrypts at once. The TLS layer copies everything pending
// into a fresh buffer on each pass: above malloc's mapping threshold (128 KB) that buffer costs page
// faults every time, and a larger burst, handled inside one event, also holds the event loop longer.
// The kernel's buffer holds the rest.
constexpr qint64 kSocketBuffer = 64 << 10;
constexpr int kTickMs = 10;       // the waiting loop wakes at least this often
constexpr int kQueryEveryMs = 10; // abort queries while data keeps flowing

struct Command {
    QByteArray tag;
    QByteArray name; // for error texts: "LOGIN", "SELECT", "FETCH 5" ...
    bool isFetch = false;
    int number = 0;
    bool uid = false;
    bool discard = false; // nobody waits for it any more: its data is dropped as it arrives
    bool done = false;
    bool continued = false; // the server asked for the next part of the command
    QByteArray status;      // OK, NO or BAD of the tagged completion
    QByteArray text;        // text of the tagged completion
    bool wantsTranscript = false;
    QByteArray transcript;
    bool hasBody = false;
    QByteArray body;
    QByteArray internalDate;
    std::shared_ptr<DecodeAhead::Job> decoding; // a read-ahead answer being decoded on the side
};
using CommandPtr = std::shared_ptr<Command>;

enum class WaitResult { Done, Aborted, TimedOut, Closed, ProtocolError };

// What a wait is for: an answer from the server, or work of our own (decoding) that needs no
// connection and cannot time out.
enum class WaitFor { Server, OwnWork };

} // namespace

struct ImapComponent::Impl {
    explicit Impl(ImapComponent* owner) : q(owner) { chunk.resize(kChunk); }
    ~Impl() { dropConnection(); }

    ImapComponent* q;
    bool ssl = false;
    int port = 0;
    // Read-ahead is bounded by the bytes expected on their way rather than by a fixed count: a link
    // with a long round trip needs its bandwidth times the round trip in flight (about 2 MB at
    // 100 MB/s and 20 ms), while more than that only lets decrypted data go cold in the socket's
    // buffer before it is parsed. The count is a cap for folders of tiny messages.
    int depth = 256;
    qint64 inFlightBytes = 4 << 20;
    qint64 avgMessage = 32 << 10; // running estimate of a message's size, for answers not yet here
    qint64 bufferLimit = 16 << 20;
    int connectTimeoutMs = 30000;
    int idleTimeoutMs = 60000;

    QPointer<QSslSocket> socket;
    bool dropped = false;
    QString socketError;
    QAbstractSocket::SocketError socketErrorCode = QAbstractSocket::UnknownSocketError;
    QStringList sslErrors;
    QString host;   // as the caller named it, for the reason text
    QString reason; // why the last operation failed, for the user
    Imap::ResponseAssembler in;
    QByteArray chunk;
    std::list<CommandPtr> inflight;
    Command* awaitingContinuation = nullptr;
    quint32 tagCounter = 0;
    bool greeted = false;
    QByteArray greetingKeyword;
    QByteArray byeText;
    QByteArray alertText;
    QByteArray parseError;
    bool broken = false; // the server broke the protocol: nothing more is read from this connection
    qint64 received = 0;

    int exists = 0;
    QString lastError;
    QByteArray secret; // the password: never shown in any text we make
    bool busy = false;

    bool raActive = false;
    int raLast = 0;
    int raNext = 0;
    qint64 peakBuffered = 0;
    int fetchesSent = 0;
    bool decodeWanted = false; // the caller takes decoded messages: answers read ahead are decoded ahead
    std::unique_ptr<DecodeAhead> decoder;

    // Server texts with the password blotted out, should a server echo it. One or two characters
    // are not masked: blotting them would garble every text and reveal nothing worth hiding.
    QString mask(const QByteArray& serverText) const {
        QByteArray t = serverText;
        if (secret.size() >= 3)
            t.replace(secret, "****");
        return QString::fromUtf8(t);
    }

    void dropConnection() {
        if (socket) {
            QSslSocket* s = socket;
            QObject::disconnect(s, nullptr, q, nullptr);
            s->abort();
            s->deleteLater();
        }
        socket = nullptr;
        broken = false;
        in.reset();
        for (const CommandPtr& c : inflight)
            stopDecoding(*c);
        inflight.clear();
        awaitingContinuation = nullptr;
        greeted = false;
        raActive = false;
    }

    bool connected() const {
        return socket && !dropped && socket->state() == QAbstractSocket::ConnectedState;
    }

    static void stopDecoding(Command& c) {
        if (c.decoding)
            DecodeAhead::cancel(*c.decoding);
        c.decoding.reset();
    }

    // A read-ahead answer complete and wanted: decoding starts on the side while reading goes on.
    void startDecoding(Command& c) {
        if (!decodeWanted || !raActive || c.discard || !c.hasBody || c.status != "OK")
            return;
        if (!decoder)
            decoder = std::make_unique<DecodeAhead>();
        c.decoding = decoder->submit(c.body, Imap::parseInternalDate(c.internalDate));
    }

    // Nobody wants this answer any more: its bytes are dropped as they come.
    void discard(const CommandPtr& c) {
        c->discard = true;
        c->body.clear();
        stopDecoding(*c);
        if (c->done)
            inflight.remove(c);
    }
    void discardFetches(const Command* keep = nullptr) {
        const std::list<CommandPtr> all = inflight;
        for (const CommandPtr& c : all)
            if (c->isFetch && c.get() != keep)
                discard(c);
    }

    Command* findFetch(const Imap::Response& r, const Imap::FetchItems& f) {
        for (const CommandPtr& c : inflight) {
            if (!c->isFetch || c->done || c->hasBody)
                continue;
            if (c->uid ? f.uid == c->number : r.number == c->number)
                return c.get();
        }
        return nullptr;
    }

    Command* oldestOpen() {
        for (const CommandPtr& c : inflight)
            if (!c->done)
                return c.get();
        return nullptr;
    }

    void handle(const QByteArray& raw) {
        const Imap::Response r = Imap::parseResponse(raw);
        using T = Imap::Response::Type;
        if (r.type == T::Continuation) {
            if (awaitingContinuation)
                awaitingContinuation->continued = true;
            return;
        }
        if (r.type == T::Tagged) {
            for (auto it = inflight.begin(); it != inflight.end(); ++it) {
                Command* c = it->get();
                if (c->tag != r.tag)
                    continue;
                c->done = true;
                c->status = r.keyword;
                c->text = r.code.isEmpty() ? r.text : "[" + r.code + "] " + r.text;
                if (c->status != "OK")
                    reason = mask(FailureReason::ServerAnswer(r.code, r.text).toUtf8());
                if (c->wantsTranscript)
                    c->transcript += raw + "\r\n";
                if (c == awaitingContinuation)
                    awaitingContinuation = nullptr;
                if (c->isFetch)
                    startDecoding(*c);
                // A finished read-ahead answer stays until it is handed out; whoever waits for any
                // other command holds its own reference.
                if (!c->isFetch || c->discard)
                    inflight.erase(it);
                break;
            }
            return;
        }
        // Untagged: state updates first, then whatever a command collects.
        if (!greeted && (r.keyword == "OK" || r.keyword == "PREAUTH" || r.keyword == "BYE")) {
            greeted = true;
            greetingKeyword = r.keyword;
        }
        if (r.keyword == "EXISTS" && r.number >= 0) {
            exists = int(qMin<qint64>(r.number, INT_MAX));
        } else if (r.keyword == "EXPUNGE" && r.number >= 0) {
            if (exists > 0)
                --exists;
        } else if (r.keyword == "BYE") {
            byeText = r.text;
            reason = mask(FailureReason::ServerAnswer(r.code, r.text).toUtf8());
        } else if (r.keyword == "OK" && r.code.toUpper().startsWith("ALERT")) {
            alertText = r.text;
        } else if (r.keyword == "FETCH") {
            Imap::FetchItems f = Imap::fetchItems(r);
            if (f.hasBody) {
                if (Command* c = findFetch(r, f)) {
                    c->hasBody = true;
                    if (!c->discard) {
                        c->body = std::move(f.body);
                        c->internalDate = f.internalDate;
                    }
                }
            }
            return;
        }
        if (Command* c = oldestOpen(); c && c->wantsTranscript)
            c->transcript += raw + "\r\n";
    }

    // Moves what the socket holds through the assembler, stopping as soon as `done` holds so that data
    // for later requests stays in the socket. False on a protocol error.
    bool pump(const std::function<bool()>& done) {
        if (broken)
            return false;
        while (socket && socket->bytesAvailable() > 0 && !done()) {
            qint64 n = 0;
            if (in.inLiteral()) {
                qsizetype room = 0;
                char* dst = in.literalSpace(&room);
                n = socket->read(dst, room);
                if (n > 0)
                    in.literalWritten(qsizetype(n));
            } else {
                n = socket->read(chunk.data(), kChunk);
                if (n > 0)
                    in.feed(chunk.constData(), qsizetype(n));
            }
            if (n <= 0)
                break;
            received += n;
            if (in.failed()) {
                parseError = in.error();
                broken = true;
                return false;
            }
            try {
                while (in.hasResponse())
                    handle(in.takeResponse());
            } catch (const Imap::ParseError& e) {
                parseError = e.message + " at offset " + QByteArray::number(qint64(e.offset));
                broken = true;
                return false;
            }
        }
        return true;
    }

    // The literal being received belongs to the request we wait for: its share received, else -1.
    int percentFor(const Command* c) const {
        if (!c || !c->isFetch || in.literalSize() <= 0)
            return -1;
        const QByteArray& p = in.partial();
        if (!p.startsWith("* "))
            return -1;
        qsizetype pos = 2;
        qint64 n = 0;
        while (pos < p.size() && pos < 14 && p[pos] >= '0' && p[pos] <= '9')
            n = n * 10 + (p[pos++] - '0');
        if (!c->uid && n != c->number)
            return -1;
        return int(qint64(in.literalReceived()) * 100 / in.literalSize());
    }

    // The local event loop: runs until `done` holds, the answer to the abort query is non-zero, the
    // server stays silent for timeoutMs, the connection ends or the server breaks the protocol.
    WaitResult wait(const std::function<bool()>& done, int timeoutMs, Command* progressFor = nullptr,
                    int* lastPercent = nullptr, WaitFor what = WaitFor::Server) {
        const bool server = what == WaitFor::Server;
        QTimer tick;
        tick.start(kTickMs);
        QElapsedTimer idle;
        idle.start();
        QElapsedTimer sinceQuery;
        bool firstTurn = true;
        qint64 seen = received;
        while (true) {
            // Waiting for our own work, reading goes on; a broken answer then fails the next command.
            if (!pump(done) && server)
                return WaitResult::ProtocolError;
            if (done())
                return WaitResult::Done;
            if (server && (!socket || (dropped && socket->bytesAvailable() == 0)))
                return WaitResult::Closed;
            if (lastPercent) {
                const int p = percentFor(progressFor);
                if (p >= 0 && p != *lastPercent) {
                    *lastPercent = p;
                    Q_EMIT q->PercentDone(p);
                }
            }
            // Work of our own is on a message already received in full: it is handed out, and a
            // stop takes effect right after it.
            if (server && (firstTurn || sinceQuery.elapsed() >= kQueryEveryMs)) {
                firstTurn = false;
                int abort = 0;
                Q_EMIT q->AbortCheck(&abort);
                sinceQuery.start();
                if (abort != 0)
                    return WaitResult::Aborted;
                if (server && !socket) // disconnected by someone while we let the window run
                    return WaitResult::Closed;
            }
            if (received != seen) {
                seen = received;
                idle.start();
            }
            if (server && idle.elapsed() >= timeoutMs)
                return WaitResult::TimedOut;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    // Sets the last-error text for a wait that did not complete and leaves the connection usable or
    // closed. A FETCH abandoned by the abort query keeps the connection: its answer is dropped later.
    void failedWait(WaitResult w, const QByteArray& what, Command* cmd, int timeoutMs) {
        QString why;
        switch (w) {
        case WaitResult::Done:
            return;
        case WaitResult::Aborted:
            lastError = QStringLiteral("%1: operation aborted.").arg(QString::fromUtf8(what));
            if (cmd && cmd->isFetch) {
                cmd->discard = true;
                cmd->body.clear();
                stopDecoding(*cmd);
                inflight.remove_if([cmd](const CommandPtr& c) { return c.get() == cmd && c->done; });
                return;
            }
            break;
        case WaitResult::TimedOut:
            lastError = QStringLiteral("%1: timed out, nothing from the server for %2 ms.")
                            .arg(QString::fromUtf8(what))
                            .arg(timeoutMs);
            break;
        case WaitResult::Closed:
            why = !byeText.isEmpty()       ? QStringLiteral("the server said goodbye: ") + mask(byeText)
                  : !socketError.isEmpty() ? socketError
                                           : QStringLiteral("connection closed");
            lastError = QStringLiteral("%1: connection lost (%2).").arg(QString::fromUtf8(what), why);
            break;
        case WaitResult::ProtocolError:
            lastError = QStringLiteral("%1: the server's answer could not be read (%2).")
                            .arg(QString::fromUtf8(what), QString::fromUtf8(parseError));
            break;
        }
        if (reason.isEmpty())
            reason =
                w == WaitResult::TimedOut        ? FailureReason::NoAnswer(host, timeoutMs)
                : w == WaitResult::ProtocolError ? FailureReason::UnreadableAnswer()
                : socketError.isEmpty()
                    ? FailureReason::SocketTrouble(QAbstractSocket::RemoteHostClosedError, host, port, {})
                    : FailureReason::SocketTrouble(socketErrorCode, host, port, socketError);
        dropConnection();
    }

    // Sends one command (parts after the first follow the server's go-ahead for a literal).
    // A new command with the next tag, in flight from now on.
    CommandPtr enqueue(const QByteArray& name) {
        auto cmd = std::make_shared<Command>();
        cmd->tag = "A" + QByteArray::number(++tagCounter);
        cmd->name = name;
        inflight.push_back(cmd);
        return cmd;
    }

    CommandPtr send(const QByteArray& name, const QList<QByteArray>& parts, WaitResult* result,
                    bool transcript = false) {
        CommandPtr cmd = enqueue(name);
        cmd->wantsTranscript = transcript;
        *result = WaitResult::Done;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QByteArray line = (i == 0 ? cmd->tag + ' ' : QByteArray()) + parts[i] + "\r\n";
            socket->write(line);
            socket->flush();
            if (i + 1 == parts.size())
                break;
            cmd->continued = false;
            awaitingContinuation = cmd.get();
            *result = wait([&] { return cmd->continued || cmd->done; }, idleTimeoutMs, cmd.get());
            awaitingContinuation = nullptr;
            if (*result != WaitResult::Done || cmd->done)
                break;
        }
        return cmd;
    }

    // Runs a whole command up to its tagged completion; null when it did not complete.
    CommandPtr run(const QByteArray& name, const QList<QByteArray>& parts, bool transcript = false) {
        WaitResult w = WaitResult::Done;
        CommandPtr cmd = send(name, parts, &w, transcript);
        if (w == WaitResult::Done && !cmd->done)
            w = wait([&] { return cmd->done; }, idleTimeoutMs, cmd.get());
        if (w != WaitResult::Done) {
            failedWait(w, name, cmd.get(), idleTimeoutMs);
            return nullptr;
        }
        return cmd;
    }

    // An argument: quoted when the text allows it, else a literal (the part ends, the next begins).
    static void appendArgument(QList<QByteArray>& parts, const QByteArray& value) {
        if (Imap::fitsQuoted(value)) {
            parts.last() += Imap::quoted(value);
        } else {
            parts.last() += '{' + QByteArray::number(value.size()) + '}';
            parts.append(value);
        }
    }

    bool ready(const char* op) {
        reason.clear();
        if (busy) {
            lastError =
                QStringLiteral("%1: the component is busy with another operation.").arg(QLatin1String(op));
            return false;
        }
        if (!connected()) {
            lastError = QStringLiteral("%1: not connected.").arg(QLatin1String(op));
            reason = FailureReason::NotConnected();
            return false;
        }
        return true;
    }

    // Queues a FETCH; with `batch` its line is only appended there, for the caller to write at once
    // with others (one write and one TLS record for a batch of requests).
    CommandPtr issueFetch(int number, bool uid, QByteArray* batch = nullptr) {
        CommandPtr c = enqueue("FETCH " + QByteArray::number(number));
        QByteArray own;
        QByteArray& out = batch ? *batch : own;
        out += c->tag;
        out += uid ? " UID FETCH " : " FETCH ";
        out += QByteArray::number(number);
        out += " (BODY.PEEK[] INTERNALDATE)\r\n";
        if (!batch) {
            socket->write(own);
            socket->flush();
        }
        c->isFetch = true;
        c->number = number;
        c->uid = uid;
        ++fetchesSent;
        return c;
    }

    void noteMessageSize(qint64 bytes) { avgMessage = qMax<qint64>(1024, (avgMessage * 7 + bytes) / 8); }

    void setSocketBuffer() {
        if (socket)
            socket->setReadBufferSize(qBound<qint64>(kChunk, bufferLimit / 2, kSocketBuffer));
    }

    CommandPtr fetch(int number, bool bUid);

    // Keeps the next read-ahead requests in flight, within the depth and the byte bound.
    void topUp(const Command* current) {
        if (!raActive || !connected())
            return;
        // One pass over what is in flight: the requests ahead, and the bytes held (sending requests
        // adds nothing received, so that stays the same through this top-up).
        int ahead = 0;
        qint64 held = in.bufferedBytes() + (socket ? socket->bytesAvailable() : 0);
        for (const CommandPtr& c : inflight) {
            if (c.get() == current)
                continue;
            held += c->body.size();
            if (c->isFetch && !c->discard)
                ++ahead;
        }
        peakBuffered = qMax(peakBuffered, held);
        // Requests worth having on their way, then refilled in batches of a quarter of that rather
        // than one per message handed out.
        const qint64 byBytes = qMax<qint64>(1, inFlightBytes / qMax<qint64>(1, avgMessage));
        const int allowed = int(qMin<qint64>(depth - 1, byBytes));
        const int batchSize = qMax(1, allowed / 4);
        if (ahead > 0 && ahead > allowed - batchSize)
            return;
        QByteArray lines;
        while (raNext <= raLast && ahead < allowed && held < bufferLimit) {
            issueFetch(raNext++, false, &lines);
            ++ahead;
        }
        if (!lines.isEmpty()) {
            socket->write(lines);
            socket->flush();
        }
    }
};

ImapComponent::ImapComponent(QObject* parent) : QObject(parent), d(std::make_unique<Impl>(this)) {}
ImapComponent::~ImapComponent() = default;

void ImapComponent::Disconnect() {
    d->dropConnection();
    d->exists = 0;
    d->secret.clear();
}

void ImapComponent::setSsl(bool on) {
    d->ssl = on;
}
bool ImapComponent::ssl() const {
    return d->ssl;
}
void ImapComponent::setPort(int port) {
    d->port = port;
}
int ImapComponent::port() const {
    return d->port;
}
bool ImapComponent::isConnected() const {
    return d->connected();
}
void ImapComponent::setConnectTimeout(int ms) {
    d->connectTimeoutMs = qMax(1, ms);
}
void ImapComponent::setIdleTimeout(int ms) {
    d->idleTimeoutMs = qMax(1, ms);
}

int ImapComponent::Connect(const QString& host) {
    if (d->busy) {
        d->lastError = QStringLiteral("Connect: the component is busy with another operation.");
        return 0;
    }
    d->dropConnection();
    d->exists = 0;
    d->secret.clear();
    d->dropped = false;
    d->socketError.clear();
    d->sslErrors.clear();
    d->socketErrorCode = QAbstractSocket::UnknownSocketError;
    d->host = host;
    d->reason.clear();
    d->byeText.clear();
    d->alertText.clear();
    d->greetingKeyword.clear();
    const QString where = QStringLiteral("%1:%2").arg(host).arg(d->port);
    if (d->port <= 0 || d->port > 65535) {
        d->lastError = QStringLiteral("Connect %1: invalid port.").arg(where);
        return 0;
    }

    auto* s = new QSslSocket;
    d->socket = s;
    d->setSocketBuffer();
    Impl* impl = d.get();
    connect(s, &QSslSocket::sslErrors, this, [impl](const QList<QSslError>& errors) {
        for (const QSslError& e : errors)
            impl->sslErrors << e.errorString();
    });
    connect(s, &QAbstractSocket::errorOccurred, this, [impl, s](QAbstractSocket::SocketError e) {
        impl->dropped = true;
        if (impl->socketError.isEmpty()) {
            impl->socketError = s->errorString();
            impl->socketErrorCode = e;
        }
    });
    connect(s, &QAbstractSocket::disconnected, this, [impl] { impl->dropped = true; });

    if (d->ssl) {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        const QString caFile = qEnvironmentVariable("BRACKENLOOM_CA_FILE");
        if (!caFile.isEmpty()) {
            const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
            if (extra.isEmpty()) {
                d->lastError =
                    QStringLiteral("Connect %1: no certificate could be read from %2.").arg(where, caFile);
                d->dropConnection();
                return 0;
            }
            conf.addCaCertificates(extra);
        }
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        conf.setProtocol(QSsl::SecureProtocols);
        s->setSslConfiguration(conf);
    }
    QString address = host;
    if (const HostLookup::Resolver& lookup = HostLookup::CurrentResolver()) {
        address = lookup(host);
        if (address.isEmpty()) {
            d->reason = FailureReason::HostNotFound(host);
            d->lastError = QStringLiteral("Connect %1: host not found.").arg(where);
            d->dropConnection();
            return 0;
        }
    }
    if (d->ssl) // the host name stays the SNI and the name checked on the certificate
        s->connectToHostEncrypted(address, quint16(d->port), host);
    else
        s->connectToHost(address, quint16(d->port));

    d->busy = true;
    const bool tls = d->ssl;
    WaitResult w = d->wait(
        [&] {
            return d->socket && d->socket->state() == QAbstractSocket::ConnectedState &&
                   (!tls || d->socket->isEncrypted());
        },
        d->connectTimeoutMs);
    if (w == WaitResult::Done) {
        d->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); // short commands go out at once
        w = d->wait([&] { return d->greeted; }, d->connectTimeoutMs);
    }
    d->busy = false;
    if (w != WaitResult::Done) {
        if (w == WaitResult::Closed && !d->sslErrors.isEmpty()) {
            d->socketError =
                QStringLiteral("certificate refused: ") + d->sslErrors.join(QStringLiteral("; "));
            d->reason = FailureReason::UntrustedCertificate(d->sslErrors);
        }
        d->failedWait(w, "Connect " + where.toUtf8(), nullptr, d->connectTimeoutMs);
        return 0;
    }
    if (d->greetingKeyword == "BYE") {
        d->lastError =
            QStringLiteral("Connect %1: the server refused the session: %2").arg(where, d->mask(d->byeText));
        d->dropConnection();
        return 0;
    }
    d->lastError =
        QStringLiteral("Connect %1: connected%2.").arg(where, tls ? QStringLiteral(" over TLS") : QString());
    return 1;
}

QString ImapComponent::SendRawCommand(const QString& line) {
    if (!d->ready("Command"))
        return {};
    const QByteArray bytes = line.toUtf8();
    if (bytes.contains('\r') || bytes.contains('\n') || bytes.isEmpty()) {
        d->lastError = QStringLiteral("Command: a command is one non-empty line.");
        return {};
    }
    const QByteArray name = bytes.left(bytes.indexOf(' ') < 0 ? bytes.size() : bytes.indexOf(' '));
    d->busy = true;
    CommandPtr c = d->run(name, {bytes}, true);
    d->busy = false;
    if (!c)
        return {};
    d->lastError = QStringLiteral("%1: %2 %3")
                       .arg(QString::fromUtf8(name), QString::fromUtf8(c->status), d->mask(c->text));
    return d->mask(c->transcript);
}

int ImapComponent::Login(const QString& user, const QString& password) {
    if (!d->ready("Login"))
        return 0;
    d->secret = password.toUtf8();
    QList<QByteArray> parts{QByteArray("LOGIN ")};
    Impl::appendArgument(parts, user.toUtf8());
    parts.last() += ' ';
    Impl::appendArgument(parts, d->secret);
    d->busy = true;
    CommandPtr c = d->run("Login", parts);
    d->busy = false;
    if (!c)
        return 0;
    if (c->status != "OK") {
        d->lastError = QStringLiteral("Login: %1 %2").arg(QString::fromUtf8(c->status), d->mask(c->text));
        return 0;
    }
    d->lastError = QStringLiteral("Login: OK %1").arg(d->mask(c->text));
    return 1;
}

int ImapComponent::SelectMailbox(const QString& name) {
    if (!d->ready("Select"))
        return 0;
    d->exists = 0;
    QList<QByteArray> parts{QByteArray("SELECT ")};
    Impl::appendArgument(parts, Imap::encodeMailboxName(name));
    d->busy = true;
    CommandPtr c = d->run("Select", parts);
    d->busy = false;
    if (!c)
        return 0;
    if (c->status != "OK") {
        d->exists = 0;
        d->lastError =
            QStringLiteral("Select %1: %2 %3").arg(name, QString::fromUtf8(c->status), d->mask(c->text));
        return 0;
    }
    d->lastError = QStringLiteral("Select %1: OK %2").arg(name, d->mask(c->text));
    return 1;
}

int ImapComponent::NumMessages() const {
    return d->exists;
}

// One message's answer, from read-ahead or asked for now; null on failure or abort, with the
// last-error text set either way.
CommandPtr ImapComponent::Impl::fetch(int number, bool bUid) {
    const QByteArray what = "FETCH " + QByteArray::number(number);
    if (!ready(what.constData()))
        return nullptr;
    if (number <= 0) {
        lastError = QStringLiteral("%1: message numbers start at 1.").arg(QString::fromUtf8(what));
        return nullptr;
    }
    // A request already in flight for this number is the one to wait for; read-ahead requests for
    // other numbers are no longer wanted.
    CommandPtr cmd;
    for (const CommandPtr& c : inflight)
        if (c->isFetch && !c->discard && c->number == number && c->uid == bUid) {
            cmd = c;
            break;
        }
    // A request found in flight, with none skipped before it, was topped up behind when the one
    // before it was handed out: the usual case needs no top-up before waiting.
    bool toppedUp = cmd != nullptr;
    if (cmd) { // earlier read-ahead answers were skipped over
        for (auto it = inflight.begin(); it != inflight.end() && *it != cmd;) {
            const CommandPtr c = *it++; // discarding may take c out of the list
            if (c->isFetch) {
                discard(c);
                toppedUp = false;
            }
        }
    } else {
        discardFetches();
        cmd = issueFetch(number, bUid);
    }
    if (!bUid && raActive)
        raNext = qMax(raNext, number + 1);
    if (!toppedUp)
        topUp(cmd.get());

    busy = true;
    int percent = -1;
    WaitResult w = WaitResult::Done;
    if (!cmd->done)
        w = wait([&] { return cmd->done; }, idleTimeoutMs, cmd.get(), &percent);
    busy = false;
    if (w != WaitResult::Done) {
        failedWait(w, what, cmd.get(), idleTimeoutMs);
        return nullptr;
    }
    inflight.remove(cmd);
    if (cmd->hasBody)
        noteMessageSize(cmd->body.size());
    if (percent != 100)
        Q_EMIT q->PercentDone(100);
    if (!socket) { // the window disconnected us while the progress report ran
        stopDecoding(*cmd);
        return nullptr;
    }
    topUp(cmd.get());

    const QString server = QString::fromUtf8(cmd->status) + QLatin1Char(' ') + mask(cmd->text);
    if (cmd->status != "OK" || !cmd->hasBody) {
        lastError =
            cmd->status == "OK"
                ? QStringLiteral("%1: the server sent no message (%2).").arg(QString::fromUtf8(what), server)
                : QStringLiteral("%1: %2").arg(QString::fromUtf8(what), server);
        return nullptr;
    }
    lastError =
        QStringLiteral("%1: %2 bytes, %3").arg(QString::fromUtf8(what)).arg(cmd->body.size()).arg(server);
    return cmd;
}

bool ImapComponent::FetchRaw(int number, bool bUid, QByteArray* raw, QDateTime* internalDate) {
    d->decodeWanted = false;
    const CommandPtr cmd = d->fetch(number, bUid);
    if (!cmd)
        return false;
    Impl::stopDecoding(*cmd);
    if (internalDate)
        *internalDate = Imap::parseInternalDate(cmd->internalDate);
    *raw = std::move(cmd->body);
    return true;
}

std::unique_ptr<MailMessage> ImapComponent::FetchSingle(int number, bool bUid) {
    d->decodeWanted = true;
    const CommandPtr cmd = d->fetch(number, bUid);
    if (!cmd)
        return nullptr;
    const std::shared_ptr<DecodeAhead::Job> job = cmd->decoding;
    if (!job)
        return std::make_unique<MailMessage>(
            DecodeMessage(cmd->body, Imap::parseInternalDate(cmd->internalDate)));
    cmd->body.clear();
    if (!job->ready) {
        // Decoding of this one is still under way on the side: the window stays alive meanwhile.
        DecodeAhead::markWaited(*job);
        d->busy = true;
        [[maybe_unused]] const WaitResult w =
            d->wait([&] { return job->ready.load(); }, d->idleTimeoutMs, nullptr, nullptr, WaitFor::OwnWork);
        d->busy = false;
        Q_ASSERT(w == WaitResult::Done); // no abort query, no connection, no time-out for own work
    }
    return std::make_unique<MailMessage>(std::move(job->message));
}

QString ImapComponent::LastErrorText() const {
    return d->lastError;
}

QString ImapComponent::LastFailureReason() const {
    return d->reason;
}

void ImapComponent::setReadAhead(int first, int last) {
    d->raActive = d->depth > 1 && first <= last;
    d->raNext = first;
    d->raLast = last;
}

void ImapComponent::clearReadAhead() {
    d->raActive = false;
    d->discardFetches();
}

void ImapComponent::setReadAheadDepth(int depth) {
    d->depth = qBound(1, depth, 512);
}
int ImapComponent::readAheadDepth() const {
    return d->depth;
}
void ImapComponent::setReadAheadBufferLimit(qint64 bytes) {
    d->bufferLimit = qMax<qint64>(0, bytes);
    d->setSocketBuffer();
}
void ImapComponent::setReadAheadBytesInFlight(qint64 bytes) {
    d->inFlightBytes = qMax<qint64>(0, bytes);
}
qint64 ImapComponent::readAheadBytesInFlight() const {
    return d->inFlightBytes;
}
qint64 ImapComponent::readAheadBufferLimit() const {
    return d->bufferLimit;
}
qint64 ImapComponent::peakBufferedBytes() const {
    return d->peakBuffered;
}
int ImapComponent::fetchRequestsSent() const {
    return d->fetchesSent;
}
void ImapComponent::resetStats() {
    d->peakBuffered = 0;
    d->fetchesSent = 0;
}
