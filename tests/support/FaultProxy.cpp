/*
 * Each accepted client connection gets a Pair holding a second socket to the upstream port.
 * fromClient and fromServer copy bytes across and count the server bytes sent down. fromServer
 * applies the one rule: once the armed connection reaches afterBytes, it passes exactly that many
 * and calls strike(). strike() sets the shared struck flag, so the fault happens once per proxy. A
 * blocked pair keeps buffering in held and heldUp until flushHeld() runs, from the stall timer or
 * from release().
 */
#include "FaultProxy.h"

#include <QTimer>

#include <sys/socket.h>

FaultProxy::FaultProxy(quint16 upstreamPort, QObject* parent) : QTcpServer(parent), upstream_(upstreamPort) {}

FaultProxy::~FaultProxy() {
    for (const auto& p : pairs_) {
        if (p->client)
            p->client->abort();
        if (p->server)
            p->server->abort();
    }
}

bool FaultProxy::start() {
    return listen(QHostAddress::LocalHost, 0);
}

QString FaultProxy::serverSpec() const {
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

void FaultProxy::incomingConnection(qintptr descriptor) {
    auto p = std::make_shared<Pair>();
    // Connections are numbered from 1 in accept order, matching Rule::onConnection.
    p->number = ++connections;
    p->client = new QTcpSocket(this);
    p->client->setSocketDescriptor(descriptor);
    p->server = new QTcpSocket(this);
    pairs_.append(p);
    // The lambdas capture the raw pointer, which stays valid because pairs_ keeps every Pair alive
    // for the proxy's lifetime.
    Pair* raw = p.get();
    connect(p->client, &QTcpSocket::readyRead, this, [this, raw] { fromClient(*raw); });
    connect(p->server, &QTcpSocket::readyRead, this, [this, raw] { fromServer(*raw); });
    connect(p->server, &QTcpSocket::connected, this, [raw] {
        if (!raw->toServer.isEmpty())
            raw->server->write(raw->toServer);
        raw->toServer.clear();
    });
    // Either end closing closes the other, as a plain network path would.
    connect(p->client, &QTcpSocket::disconnected, this, [raw] {
        if (raw->server && !raw->blocked)
            raw->server->disconnectFromHost();
    });
    connect(p->server, &QTcpSocket::disconnected, this, [this, raw] {
        // The server's last bytes are read before deciding. The client stays open while anything
        // is held, so release() can still deliver it.
        fromServer(*raw);
        if (raw->client && !raw->blocked && raw->held.isEmpty())
            raw->client->disconnectFromHost();
    });
    p->server->connectToHost(QHostAddress::LocalHost, upstream_);
}

void FaultProxy::fromClient(Pair& p) {
    if (!p.client || !p.server || !p.client->isOpen())
        return;
    const QByteArray bytes = p.client->readAll();
    // One entry per client turn: repeated client writes with no new server bytes in between add
    // nothing.
    if (p.spoke.isEmpty() || p.spoke.last() != p.down)
        p.spoke << p.down;
    if (p.blocked) {
        // A stalled path delivers late what it was given (a dropped byte would break the TLS
        // stream); a cut one loses it, as the client gives up on that connection anyway.
        if (rule.fault == Fault::Stall)
            p.heldUp += bytes;
        return;
    }
    if (p.server->state() == QAbstractSocket::ConnectedState)
        p.server->write(bytes);
    else if (p.server->state() == QAbstractSocket::UnconnectedState)
        return; // the server side is gone
    else
        p.toServer += bytes;
}

void FaultProxy::fromServer(Pair& p) {
    if (!p.server || !p.client || !p.server->isOpen())
        return;
    p.held += p.server->readAll();
    if (p.blocked || !p.client->isOpen())
        return;
    const bool armed = !struck && rule.fault != Fault::None && p.number == rule.onConnection;
    // Example: with afterBytes 100, 90 already down and 30 arriving, 10 go to the client, 20 stay
    // held, and down becomes 100.
    if (armed && p.down + p.held.size() >= rule.afterBytes) {
        const qint64 n = rule.afterBytes - p.down;
        p.client->write(p.held.left(n));
        p.held.remove(0, n);
        p.down += n;
        strike(p);
        return;
    }
    p.client->write(p.held);
    p.down += p.held.size();
    p.held.clear();
}

void FaultProxy::strike(Pair& p) {
    struck = true;
    // Stopping the listener makes later connection attempts fail.
    if (rule.thenRefuse)
        close();
    // The bytes just queued are written out before the fault acts, so the abort below does not
    // discard them.
    p.client->flush();
    switch (rule.fault) {
    case Fault::None:
        break;
    case Fault::Reset: {
        // Closing with a zero linger time sends RST instead of FIN.
        const linger hard{1, 0};
        ::setsockopt(int(p.client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        p.client->abort();
        p.server->abort();
        break;
    }
    case Fault::Cut:
    case Fault::HoldBack:
        p.blocked = true;
        break;
    case Fault::Stall: {
        p.blocked = true;
        Pair* raw = &p;
        // The timer's context is the proxy, so it does not fire once the proxy is gone.
        QTimer::singleShot(rule.stallMs, this, [this, raw] { flushHeld(*raw); });
        break;
    }
    }
}

void FaultProxy::flushHeld(Pair& p) {
    p.blocked = false;
    // Held client bytes are dropped unless the server side is still connected.
    if (!p.heldUp.isEmpty() && p.server && p.server->state() == QAbstractSocket::ConnectedState)
        p.server->write(p.heldUp);
    p.heldUp.clear();
    if (p.client && p.client->state() == QAbstractSocket::ConnectedState) {
        p.client->write(p.held);
        p.down += p.held.size();
        p.held.clear();
    }
}

QList<QList<qint64>> FaultProxy::boundaries() const {
    QList<QList<qint64>> all;
    for (const auto& p : pairs_)
        all << p->spoke + QList<qint64>{p->down};
    return all;
}

void FaultProxy::release() {
    for (const auto& p : pairs_)
        if (p->blocked)
            flushHeld(*p);
}
