/*
 * A fake IMAP server for tests that serves one client at a time on loopback, optionally over TLS.
 * It splits the input into commands with their literals and records each command without its tag.
 * It answers from canned replies or from the messages list, and a hook may claim any command
 * first. All output goes through send(), which queues it behind a sendSlowly() run so answers keep
 * their order. FETCH replies may also be paced by answerDelayMs through one shared timer.
 */
#include "ScriptedImapServer.h"

#include "ResponseAssembler.h"

#include <QSslSocket>
#include <QTimer>

ScriptedImapServer::ScriptedImapServer(QObject* parent) : QTcpServer(parent) {}

bool ScriptedImapServer::start() {
    return listen(QHostAddress::LocalHost, 0);
}

bool ScriptedImapServer::startTls(const QSslCertificate& cert, const QSslKey& key) {
    tls_ = true;
    cert_ = cert;
    key_ = key;
    return start();
}

void ScriptedImapServer::incomingConnection(qintptr descriptor) {
    // A new connection aborts the previous client and resets all parsing state, so a half-read
    // command never carries over.
    ++connections;
    if (client_)
        client_->abort();
    buffer_.clear();
    command_.clear();
    literalLeft_ = 0;
    outstandingFetches_ = 0;
    QTcpSocket* s = nullptr;
    if (tls_) {
        auto* ssl = new QSslSocket(this);
        ssl->setSocketDescriptor(descriptor);
        ssl->setLocalCertificate(cert_);
        ssl->setPrivateKey(key_);
        // Under TLS the greeting waits until the handshake completes.
        connect(ssl, &QSslSocket::encrypted, this, [this, ssl] { ssl->write(greeting); });
        connect(ssl, &QSslSocket::sslErrors, ssl, [](const QList<QSslError>&) {});
        ssl->startServerEncryption();
        s = ssl;
    } else {
        s = new QTcpSocket(this);
        s->setSocketDescriptor(descriptor);
        s->write(greeting);
    }
    client_ = s;
    connect(s, &QTcpSocket::readyRead, this, &ScriptedImapServer::readClient);
    connect(s, &QTcpSocket::disconnected, this, [this] { clientDisconnected = true; });
}

void ScriptedImapServer::send(const QByteArray& bytes) {
    if (slowSending_) // answers keep their order behind a slow one
        afterSlow_ += bytes;
    else if (client_)
        client_->write(bytes);
}

void ScriptedImapServer::sendSlowly(const QByteArray& bytes, int chunk, int intervalMs, bool closeAfter) {
    auto* timer = new QTimer(this);
    // The offset is shared between timer ticks. The last chunk may be short, since mid() stops at
    // the end.
    auto sent = std::make_shared<qsizetype>(0);
    slowSending_ = true;
    connect(timer, &QTimer::timeout, this, [this, timer, sent, bytes, chunk, closeAfter] {
        // The run ends when all bytes are out or the client is gone. Clearing slowSending_ before
        // send() lets the queued answers go straight out.
        if (!client_ || *sent >= bytes.size()) {
            timer->deleteLater();
            slowSending_ = false;
            if (closeAfter)
                dropConnection();
            else
                send(std::exchange(afterSlow_, QByteArray()));
            return;
        }
        client_->write(bytes.mid(*sent, chunk));
        *sent += chunk;
    });
    timer->start(intervalMs);
}

void ScriptedImapServer::sendThenClose(const QByteArray& bytes) {
    // disconnectFromHost() closes once pending bytes are written, unlike abort() in
    // dropConnection(), which discards them.
    send(bytes);
    if (client_)
        client_->disconnectFromHost();
}

void ScriptedImapServer::dropConnection() {
    if (client_)
        client_->abort();
}

QByteArray ScriptedImapServer::fetchAnswer(int n) const {
    // n is 1-based, and the literal length is the message size, so the client reads the body
    // exactly.
    const QByteArray& m = messages[n - 1];
    return "* " + QByteArray::number(n) + " FETCH (INTERNALDATE \"07-Jul-2023 09:05:01 +0000\" BODY[] {" +
           QByteArray::number(m.size()) + "}\r\n" + m + ")\r\n";
}

int ScriptedImapServer::fetchCount() const {
    int n = 0;
    for (const QByteArray& c : commands)
        if (c.startsWith("FETCH "))
            ++n;
    return n;
}

void ScriptedImapServer::readClient() {
    if (!client_)
        return;
    buffer_ += client_->readAll();
    while (true) {
        // Bytes owed to a literal are taken first, raw, whatever they contain; returning waits for
        // more input.
        if (literalLeft_ > 0) {
            const qint64 n = qMin<qint64>(literalLeft_, buffer_.size());
            command_ += buffer_.left(n);
            buffer_.remove(0, n);
            literalLeft_ -= n;
            if (literalLeft_ > 0)
                return;
        }
        const qsizetype nl = buffer_.indexOf("\r\n");
        if (nl < 0)
            return;
        const QByteArray line = buffer_.left(nl);
        buffer_.remove(0, nl + 2);
        // A line ending in a literal marker continues the same command. For example, "a1 APPEND
        // INBOX {5}" gets a continuation, five raw bytes follow, and the next CRLF-ended line
        // finishes the command. A non-synchronizing "+}" literal gets no "+ go ahead".
        const qint64 lit = Imap::literalAtLineEnd(line.constData(), line.size());
        command_ += line;
        if (lit >= 0) {
            command_ += "\r\n";
            literalLeft_ = lit;
            if (!line.endsWith("+}"))
                send("+ go ahead\r\n");
            continue;
        }
        const QByteArray whole = command_;
        command_.clear();
        const qsizetype sp = whole.indexOf(' ');
        // With no space, the whole text is the tag and the command is empty.
        const QByteArray tag = whole.left(sp);
        const QByteArray cmd = sp < 0 ? QByteArray() : whole.mid(sp + 1);
        commands << cmd;
        answer(tag, cmd);
    }
}

void ScriptedImapServer::answer(const QByteArray& tag, const QByteArray& command) {
    if (hook && hook(tag, command))
        return;
    const QByteArray verb = command.split(' ').first().toUpper();
    if (verb == "FETCH") {
        // The sequence number sits right after "FETCH ": "FETCH 3 (BODY[])" gives 3, and only a
        // single number is understood.
        const int n = command.mid(6, command.indexOf(' ', 6) - 6).toInt();
        ++outstandingFetches_;
        // The peak of fetches received but not yet answered, which shows how deeply the client
        // pipelines.
        maxOutstandingFetches = qMax(maxOutstandingFetches, outstandingFetches_);
        auto reply = [this, tag, n] {
            --outstandingFetches_;
            if (n >= 1 && n <= messages.size())
                send(fetchAnswer(n) + tag + " OK Fetch completed.\r\n");
            else
                send(tag + " BAD Error in IMAP command FETCH: Invalid messageset\r\n");
        };
        if (answerDelayMs <= 0) {
            reply();
            return;
        }
        // Answers leave in order, one per delay, as from a server behind a slow link.
        queue_.append(reply);
        // The pacer is created once, with the delay in force at that moment, and then keeps
        // running, sending one queued reply per tick.
        if (!pacer_) {
            pacer_ = new QTimer(this);
            connect(pacer_, &QTimer::timeout, this, [this] {
                if (!queue_.isEmpty())
                    queue_.takeFirst()();
            });
            pacer_->start(answerDelayMs);
        }
    } else if (verb == "ID") {
        send("* ID (\"name\" \"scripted\")\r\n" + tag + " OK ID completed.\r\n");
    } else if (verb == "SELECT" || verb == "EXAMINE") {
        // SELECT and EXAMINE differ only in the access code, and EXISTS reports the size of the
        // messages list.
        const QByteArray access = verb == "SELECT" ? "READ-WRITE" : "READ-ONLY";
        send("* FLAGS (\\Seen)\r\n* " + QByteArray::number(messages.size()) + " EXISTS\r\n" + tag + " OK [" +
             access + "] " + verb + " completed.\r\n");
    } else if (verb == "LOGOUT") {
        send("* BYE bye\r\n" + tag + " OK Logout completed.\r\n");
        dropConnection();
    } else {
        // Any other command simply succeeds.
        send(tag + " OK " + verb + " completed.\r\n");
    }
}
