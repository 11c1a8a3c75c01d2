#include "ImapComponent.h"

#include "DecodeAhead.h"
#include "FailureReason.h"
#include "HostLookup.h"
#include "ImapArguments.h"
#include "ImapCommands.h"
#include "ImapLink.h"
#include "ImapParser.h"
#include "ImapWait.h"
#include "MessageNumbers.h"
#include "OperationOutcome.h"
#include "MimeDecode.h"
#include "ReadAhead.h"
#include "ResponseAssembler.h"

#include <QScopeGuard>

#include <algorithm>
#include <exception>

namespace {

constexpr qint64 kChunk = 64 * 1024;
// Most the socket takes from the kernel and decrypts at once. The TLS layer copies everything pending
// into a fresh buffer on each pass: above malloc's mapping threshold (128 KB) that buffer costs page
// faults every time, and a larger burst, handled inside one event, also holds the event loop longer.
// The kernel's buffer holds the rest.
constexpr qint64 kSocketBuffer = 64 << 10;

} // namespace

// The operations, over four parts: the link (socket and assembler), the commands in flight with the
// routing of replies, the wait, and the read-ahead policy.
struct ImapComponent::Impl {
    explicit Impl(ImapComponent* owner)
        : q(owner), link(owner),
          waiter(link, tuning,
                 {[this] { return abortRequested(); }, [this](const QByteArray& r) { commands.handle(r); },
                  [this] { probe(); }}) {
        commands.onFetchDone = [this](Command& c) { startDecoding(c); };
        commands.onExpunge = [this](int number) { messageExpunged(number); };
        commands.onRefusal = [this](const QByteArray& code, const QByteArray& text) {
            outcome.reason = mask(FailureReason::ServerAnswer(code, text).toUtf8());
        };
    }
    ~Impl() { dropConnection(); }

    ImapComponent* q;
    bool ssl = false;
    int port = 0;
    ImapTuning tuning;
    ImapLink link;
    ImapCommands commands;
    ImapWait waiter;
    ReadAhead readAhead;

    OperationOutcome outcome;
    QString host;      // as the caller named it, for the reason text
    QByteArray secret; // the password: never shown in any text we make
    bool busy = false;
    qint64 lastUid = -1;
    bool decodeWanted = false; // the caller takes decoded messages: answers read ahead are decoded ahead
    std::unique_ptr<DecodeAhead> decoder;
    MessageNumbers numbers;

    void messageExpunged(int now) {
        if (!numbers.expunge(now))
            return;
        // Requests whose answer has not begun would each bring the message after its own: they are
        // asked again.
        const int from = commands.discardUnanswered();
        if (from != INT_MAX)
            readAhead.rewind(from);
    }

    // A NOOP nobody waits for: any answer to it shows the connection is alive.
    void probe() {
        CommandPtr c = commands.enqueue("NOOP");
        link.write(c->tag + " NOOP\r\n");
    }

    bool stopRequested() {
        bool stop = false;
        Q_EMIT q->StopRequested(&stop);
        return stop;
    }

    bool abortRequested() {
        int abort = 0;
        Q_EMIT q->AbortCheck(&abort);
        return abort != 0;
    }

    // Server texts with the password blotted out, should a server echo it. One or two characters
    // are not masked: blotting them would garble every text and reveal nothing worth hiding.
    QString mask(const QByteArray& serverText) const {
        QByteArray t = serverText;
        if (secret.size() >= 3)
            t.replace(secret, "****");
        return QString::fromUtf8(t);
    }

    void dropConnection() {
        link.drop();
        commands.clear();
        readAhead.stop();
    }

    bool connected() const { return link.connected(); }

    // The component is busy for the length of one wait. Whatever ends the wait, an exception included,
    // leaves it idle; an exception also leaves the connection in an unknown place of the stream, so
    // that connection is given up and the next Connect starts afresh.
    auto busyFor() {
        busy = true;
        return qScopeGuard([this, exceptions = std::uncaught_exceptions()] {
            busy = false;
            if (std::uncaught_exceptions() > exceptions)
                dropConnection();
        });
    }

    // A read-ahead answer complete and wanted: decoding starts on the side while reading goes on.
    void startDecoding(Command& c) {
        if (!decodeWanted || !readAhead.active() || c.discard || !c.hasBody || c.status != "OK")
            return;
        if (!decoder)
            decoder = std::make_unique<DecodeAhead>();
        c.decoding = decoder->submit(c.body, Imap::parseInternalDate(c.internalDate));
    }

    // The literal being received belongs to the request we wait for: its share received, else -1.
    int percentFor(const Command* c) const {
        const Imap::ResponseAssembler& in = link.assembler();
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

    WaitResult waitFor(const std::function<bool()>& done, int timeoutMs) {
        return waiter.wait(done, timeoutMs);
    }

    // Sets the last-error text for a wait that did not complete and leaves the connection usable or
    // closed. A FETCH abandoned by the abort query keeps the connection: its answer is dropped later.
    void failedWait(WaitResult w, const QByteArray& what, Command* cmd, int timeoutMs) {
        outcome.waitFailed(w, commands.server().byeCode.startsWith("UNAVAILABLE"));
        QString why;
        switch (w) {
        case WaitResult::Done:
            return;
        case WaitResult::Aborted:
            outcome.text = QStringLiteral("%1: operation aborted.").arg(QString::fromUtf8(what));
            if (cmd && cmd->isFetch) {
                cmd->discard = true;
                cmd->body.clear();
                cmd->stopDecoding();
                if (cmd->done)
                    commands.forget(cmd);
                return;
            }
            break;
        case WaitResult::TimedOut:
            outcome.text = QStringLiteral("%1: timed out, nothing from the server for %2 ms.")
                               .arg(QString::fromUtf8(what))
                               .arg(qMin(timeoutMs, waiter.silenceMs()));
            break;
        case WaitResult::Closed:
            why = !commands.server().byeText.isEmpty()
                      ? QStringLiteral("the server said goodbye: ") + mask(commands.server().byeText)
                  : !link.failure().isEmpty() ? link.failure()
                                              : QStringLiteral("connection closed");
            outcome.text = QStringLiteral("%1: connection lost (%2).").arg(QString::fromUtf8(what), why);
            if (!commands.server().byeText.isEmpty()) // it may have come during an earlier wait
                outcome.reason =
                    mask(FailureReason::ServerAnswer(commands.server().byeCode, commands.server().byeText)
                             .toUtf8());
            break;
        case WaitResult::ProtocolError:
            outcome.text = QStringLiteral("%1: the server's answer could not be read (%2).")
                               .arg(QString::fromUtf8(what), QString::fromUtf8(link.parseError()));
            break;
        }
        if (outcome.reason.isEmpty() && w != WaitResult::Aborted)
            outcome.reason =
                w == WaitResult::TimedOut        ? FailureReason::NoAnswer(host, timeoutMs)
                : w == WaitResult::ProtocolError ? FailureReason::UnreadableAnswer()
                : link.failure().isEmpty()
                    ? FailureReason::SocketTrouble(QAbstractSocket::RemoteHostClosedError, host, port, {})
                    : FailureReason::SocketTrouble(link.errorCode(), host, port, link.failure());
        dropConnection();
    }

    // Sends one command (parts after the first follow the server's go-ahead for a literal).
    CommandPtr send(const QByteArray& name, const QList<QByteArray>& parts, WaitResult* result,
                    bool transcript = false) {
        CommandPtr cmd = commands.enqueue(name);
        cmd->wantsTranscript = transcript;
        *result = WaitResult::Done;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            link.write((i == 0 ? cmd->tag + ' ' : QByteArray()) + parts[i] + "\r\n");
            if (i + 1 == parts.size())
                break;
            cmd->continued = false;
            commands.awaitContinuation(cmd.get());
            const auto noLongerAwaited = qScopeGuard([this] { commands.awaitContinuation(nullptr); });
            *result = waitFor([&] { return cmd->continued || cmd->done; }, tuning.idleTimeoutMs);
            if (*result != WaitResult::Done || cmd->done)
                break;
        }
        return cmd;
    }

    // Runs a whole command up to its tagged completion; null when it did not complete.
    CommandPtr run(const QByteArray& name, const QList<QByteArray>& parts, bool transcript = false) {
        const auto idle = busyFor();
        WaitResult w = WaitResult::Done;
        CommandPtr cmd = send(name, parts, &w, transcript);
        if (w == WaitResult::Done && !cmd->done)
            w = waiter.wait([&] { return cmd->done; }, tuning.idleTimeoutMs, WaitFor::Server, {}, true);
        if (w != WaitResult::Done) {
            failedWait(w, name, cmd.get(), tuning.idleTimeoutMs);
            return nullptr;
        }
        outcome.answered(cmd->status, cmd->text, false);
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
        outcome.begin();
        if (busy) {
            outcome.text =
                QStringLiteral("%1: the component is busy with another operation.").arg(QLatin1String(op));
            return false;
        }
        if (!connected()) {
            outcome.text = QStringLiteral("%1: not connected.").arg(QLatin1String(op));
            outcome.reason = FailureReason::NotConnected();
            outcome.kind = OperationOutcome::Kind::ConnectionLost;
            return false;
        }
        return true;
    }

    qint64 socketBuffer() const { return qBound<qint64>(kChunk, tuning.bufferLimit / 2, kSocketBuffer); }

    CommandPtr fetch(int number, bool bUid);
    int connect(const QString& host);

    // Keeps the next read-ahead requests in flight, within the depth and the byte bound.
    void topUp(const Command* current) {
        if (!readAhead.active() || !connected())
            return;
        // One pass over what is in flight: the requests ahead, and the bytes held (sending requests
        // adds nothing received, so that stays the same through this top-up).
        int ahead = 0;
        qint64 held = link.assembler().bufferedBytes() + link.socket()->bytesAvailable();
        for (const CommandPtr& c : commands.inflight()) {
            if (c.get() == current)
                continue;
            held += c->body.size();
            if (c->isFetch && !c->discard)
                ++ahead;
        }
        tuning.stats.peakBuffered = qMax(tuning.stats.peakBuffered, held);
        int n = readAhead.wanted(ahead, held, tuning);
        // Nothing new goes out after a stop.
        if (n <= 0 || stopRequested())
            return;
        // One write and one TLS record for the batch.
        QByteArray lines;
        while (n > 0 && readAhead.hasNext()) {
            const int next = readAhead.takeNext();
            if (numbers.gone(next))
                continue;
            commands.enqueueFetch(next, numbers.onWire(next), false, lines);
            ++tuning.stats.fetchesSent;
            --n;
        }
        link.write(lines);
    }
};

ImapComponent::ImapComponent(QObject* parent) : QObject(parent), d(std::make_unique<Impl>(this)) {}
ImapComponent::~ImapComponent() = default;

void ImapComponent::Disconnect() {
    d->dropConnection();
    d->commands.noMailbox();
    d->secret.clear();
}

void ImapComponent::setSsl(bool on) {
    d->ssl = on;
}
void ImapComponent::setPort(int port) {
    d->port = port;
}
bool ImapComponent::isConnected() const {
    return d->connected();
}
ImapTuning& ImapComponent::tuning() {
    return d->tuning;
}

int ImapComponent::Connect(const QString& host) {
    if (d->busy) {
        d->outcome.text = QStringLiteral("Connect: the component is busy with another operation.");
        return 0;
    }
    return d->connect(host);
}

int ImapComponent::Impl::connect(const QString& host) {
    dropConnection();
    commands.newConnection();
    secret.clear();
    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    if (port <= 0 || port > 65535) {
        outcome.text = QStringLiteral("Connect %1: invalid port.").arg(where);
        return 0;
    }
    this->host = host;
    outcome.begin();
    QString address = host;
    if (const HostLookup::Resolver& lookup = HostLookup::CurrentResolver()) {
        address = lookup(host);
        if (address.isEmpty()) {
            outcome.reason = FailureReason::HostNotFound(host);
            outcome.text = QStringLiteral("Connect %1: host not found.").arg(where);
            dropConnection();
            return 0;
        }
    }
    QString why;
    if (!link.open(host, address, port, ssl, socketBuffer(), &why)) {
        outcome.text = QStringLiteral("Connect %1: %2.").arg(where, why);
        dropConnection();
        return 0;
    }

    WaitResult w = WaitResult::Done;
    {
        const auto idle = busyFor();
        w = waitFor([this] { return link.established(); }, tuning.connectTimeoutMs);
        if (w == WaitResult::Done) {
            link.socket()->setSocketOption(QAbstractSocket::LowDelayOption,
                                           1); // short commands go out at once
            w = waitFor([this] { return commands.server().greeted; }, tuning.connectTimeoutMs);
        }
    }
    if (w != WaitResult::Done) {
        if (w == WaitResult::Closed && !link.sslErrors().isEmpty())
            outcome.reason = FailureReason::UntrustedCertificate(link.sslErrors());
        failedWait(w, "Connect " + where.toUtf8(), nullptr, tuning.connectTimeoutMs);
        return 0;
    }
    if (commands.server().greetingKeyword == "BYE") {
        outcome.text = QStringLiteral("Connect %1: the server refused the session: %2")
                           .arg(where, mask(commands.server().byeText));
        dropConnection();
        return 0;
    }
    outcome.text =
        QStringLiteral("Connect %1: connected%2.").arg(where, ssl ? QStringLiteral(" over TLS") : QString());
    return 1;
}

QString ImapComponent::SendRawCommand(const QString& line) {
    if (!d->ready("Command"))
        return {};
    const QByteArray bytes = line.toUtf8();
    if (bytes.contains('\r') || bytes.contains('\n') || bytes.isEmpty()) {
        d->outcome.text = QStringLiteral("Command: a command is one non-empty line.");
        return {};
    }
    const QByteArray name = bytes.left(bytes.indexOf(' ') < 0 ? bytes.size() : bytes.indexOf(' '));
    CommandPtr c = d->run(name, {bytes}, true);
    if (!c)
        return {};
    d->outcome.text = QStringLiteral("%1: %2 %3")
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
    CommandPtr c = d->run("Login", parts);
    if (!c)
        return 0;
    if (c->status != "OK") {
        d->outcome.text = QStringLiteral("Login: %1 %2").arg(QString::fromUtf8(c->status), d->mask(c->text));
        return 0;
    }
    d->outcome.text = QStringLiteral("Login: OK %1").arg(d->mask(c->text));
    return 1;
}

int ImapComponent::SelectMailbox(const QString& name) {
    if (!d->ready("Select"))
        return 0;
    d->commands.opening();
    d->numbers.clear();
    QList<QByteArray> parts{QByteArray("EXAMINE ")};
    Impl::appendArgument(parts, Imap::encodeMailboxName(name));
    CommandPtr c = d->run("Select", parts);
    if (!c)
        return 0;
    if (c->status != "OK") {
        d->commands.noMailbox();
        d->outcome.text =
            QStringLiteral("Select %1: %2 %3").arg(name, QString::fromUtf8(c->status), d->mask(c->text));
        return 0;
    }
    d->outcome.text = QStringLiteral("Select %1: OK %2").arg(name, d->mask(c->text));
    return 1;
}

int ImapComponent::NumMessages() const {
    return d->commands.server().exists;
}

// One message's answer, from read-ahead or asked for now; null on failure or abort, with the
// last-error text set either way.
CommandPtr ImapComponent::Impl::fetch(int number, bool bUid) {
    const QByteArray what = "FETCH " + QByteArray::number(number);
    if (!ready(what.constData()))
        return nullptr;
    if (number <= 0) {
        outcome.text = QStringLiteral("%1: message numbers start at 1.").arg(QString::fromUtf8(what));
        return nullptr;
    }
    // A request already in flight for this number is the one to wait for; read-ahead requests for
    // other numbers are no longer wanted.
    CommandPtr cmd = commands.fetchInFlight(number, bUid);
    if (!cmd && !bUid && numbers.gone(number)) { // gone before its answer came
        outcome.text = QStringLiteral("%1: the message was removed from the mailbox meanwhile.")
                           .arg(QString::fromUtf8(what));
        return nullptr;
    }
    // A request found in flight, with none skipped before it, was topped up behind when the one
    // before it was handed out: the usual case needs no top-up before waiting.
    bool toppedUp = cmd != nullptr;
    if (cmd) { // earlier read-ahead answers were skipped over
        for (auto it = commands.inflight().begin(); it != commands.inflight().end() && *it != cmd;) {
            const CommandPtr c = *it++; // discarding may take c out of the list
            if (c->isFetch) {
                commands.discard(c);
                toppedUp = false;
            }
        }
    } else {
        commands.discardFetches();
        QByteArray line;
        cmd = commands.enqueueFetch(number, bUid ? number : numbers.onWire(number), bUid, line);
        ++tuning.stats.fetchesSent;
        link.write(line);
    }
    if (!bUid)
        readAhead.passed(number);
    if (!toppedUp)
        topUp(cmd.get());

    int percent = -1;
    WaitResult w = WaitResult::Done;
    while (true) {
        if (!cmd->done && !cmd->discard) {
            const auto idle = busyFor();
            w = waiter.wait([&] { return cmd->done || cmd->discard; }, tuning.idleTimeoutMs, WaitFor::Server,
                            [&] {
                                const int p = percentFor(cmd.get());
                                if (p >= 0 && p != percent) {
                                    percent = p;
                                    Q_EMIT q->PercentDone(p);
                                }
                            },
                            true);
        }
        if (w != WaitResult::Done || !cmd->discard || bUid)
            break;
        // An earlier message was expunged before this answer began: asked again by its new number.
        if (numbers.gone(number)) {
            outcome.text = QStringLiteral("%1: the message was removed from the mailbox meanwhile.")
                               .arg(QString::fromUtf8(what));
            return nullptr;
        }
        QByteArray line;
        cmd = commands.enqueueFetch(number, numbers.onWire(number), false, line);
        ++tuning.stats.fetchesSent;
        link.write(line);
        readAhead.passed(number);
        topUp(cmd.get());
    }
    if (w != WaitResult::Done) {
        failedWait(w, what, cmd.get(), tuning.idleTimeoutMs);
        return nullptr;
    }
    commands.forget(cmd.get());
    if (cmd->hasBody)
        readAhead.noteMessageSize(cmd->body.size());
    if (percent != 100)
        Q_EMIT q->PercentDone(100);
    if (!link.socket()) { // the window disconnected us while the progress report ran
        cmd->stopDecoding();
        return nullptr;
    }
    topUp(cmd.get());

    const QString server = QString::fromUtf8(cmd->status) + QLatin1Char(' ') + mask(cmd->text);
    outcome.answered(cmd->status, cmd->text, true);
    if (cmd->status != "OK" || !cmd->hasBody) {
        outcome.text =
            cmd->status == "OK"
                ? QStringLiteral("%1: the server sent no message (%2).").arg(QString::fromUtf8(what), server)
                : QStringLiteral("%1: %2").arg(QString::fromUtf8(what), server);
        // A read-ahead answer may have come during an earlier wait: its refusal is told here.
        if (cmd->status != "OK")
            outcome.reason = mask(cmd->text);
        return nullptr;
    }
    outcome.text =
        QStringLiteral("%1: %2 bytes, %3").arg(QString::fromUtf8(what)).arg(cmd->body.size()).arg(server);
    lastUid = cmd->messageUid;
    return cmd;
}

bool ImapComponent::FetchRaw(int number, bool bUid, QByteArray* raw, QDateTime* internalDate) {
    d->decodeWanted = false;
    const CommandPtr cmd = d->fetch(number, bUid);
    if (!cmd)
        return false;
    cmd->stopDecoding();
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
        const auto idle = d->busyFor();
        [[maybe_unused]] const WaitResult w =
            d->waiter.wait([&] { return job->ready.load(); }, d->tuning.idleTimeoutMs, WaitFor::OwnWork);
        Q_ASSERT(w == WaitResult::Done); // no abort query, no connection, no time-out for own work
    }
    return std::make_unique<MailMessage>(std::move(job->message));
}

bool ImapComponent::ConnectionLost() const {
    return d->outcome.kind == OperationOutcome::Kind::ConnectionLost;
}
bool ImapComponent::RefusedForNow() const {
    return d->outcome.kind == OperationOutcome::Kind::RefusedForNow;
}

bool ImapComponent::LastAnsweredNo() const {
    return d->outcome.kind == OperationOutcome::Kind::AnsweredNo;
}
qint64 ImapComponent::UidValidity() const {
    return d->commands.server().uidValidity;
}
qint64 ImapComponent::LastUid() const {
    return d->lastUid;
}

qint64 ImapComponent::FetchUid(int number) {
    const QByteArray what = "FETCH " + QByteArray::number(number) + " (UID)";
    if (!d->ready(what.constData()))
        return -1;
    d->commands.askingUid();
    const CommandPtr c = d->run("FETCH", {what});
    if (!c)
        return -1;
    d->outcome.text = QStringLiteral("%1: %2 %3")
                          .arg(QString::fromUtf8(what), QString::fromUtf8(c->status), d->mask(c->text));
    return c->status == "OK" && d->commands.server().lastUidNumber == number ? d->commands.server().lastUid
                                                                             : -1;
}

QString ImapComponent::LastErrorText() const {
    return d->outcome.text;
}

QString ImapComponent::LastFailureReason() const {
    return d->outcome.reason;
}

void ImapComponent::setReadAhead(int first, int last) {
    d->numbers.keep();
    d->readAhead.start(first, last, d->tuning.depth);
    d->link.setSocketBuffer(d->socketBuffer());
}

void ImapComponent::clearReadAhead() {
    d->numbers.release();
    d->readAhead.stop();
    d->commands.discardFetches();
}
