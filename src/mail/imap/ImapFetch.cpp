#include "ImapClientImpl.h"

#include "ImapParser.h"
#include "ResponseAssembler.h"

CommandPtr ImapClient::Impl::fetch(int number, bool bUid) {
    const QByteArray what = "FETCH " + QByteArray::number(number);
    // A read-ahead answer that came before the server closed the connection is still handed out.
    if (!ready(what.constData(), commands.fetchInFlight(number, bUid) != nullptr))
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
        cmd->stopWork();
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

void ImapClient::Impl::topUp(const Command* current) {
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

void ImapClient::Impl::startWork(Command& c) {
    if (!workWanted || !startAhead || !readAhead.active() || c.discard || !c.hasBody || c.status != "OK")
        return;
    c.work = startAhead(c.body, Imap::parseInternalDate(c.internalDate));
}

int ImapClient::Impl::percentFor(const Command* c) const {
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

void ImapClient::Impl::messageExpunged(int now) {
    if (!numbers.expunge(now))
        return;
    // Requests whose answer has not begun would each bring the message after its own: they are
    // asked again.
    const int from = commands.discardUnanswered();
    if (from != INT_MAX)
        readAhead.rewind(from);
}
