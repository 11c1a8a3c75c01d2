/*
 * Connects to the server and runs single commands on the link. connect looks up the host, opens
 * the link, then waits first for the TCP and TLS setup and then for the server's greeting. send
 * writes a command part by part, waiting for the server's go-ahead before each literal, and run
 * adds the wait for the tagged completion. failedWait turns a wait that did not finish into the
 * last-error text and the user's reason, then drops the connection, except for an aborted FETCH.
 * ready gates each operation on the busy flag and the connection.
 */
#include "ImapClientImpl.h"

#include "FailureReason.h"
#include "HostLookup.h"
#include "ImapArguments.h"

namespace {

// The lower bound for the socket's read buffer: 64 KiB.
constexpr qint64 kChunk = 64 * 1024;
// Most the socket takes from the kernel and decrypts at once. The TLS layer copies everything pending
// into a fresh buffer on each pass: above malloc's mapping threshold (128 KB) that buffer costs page
// faults every time, and a larger burst, handled inside one event, also holds the event loop longer.
// The kernel's buffer holds the rest.
constexpr qint64 kSocketBuffer = 64 << 10;

} // namespace

// waiter is declared after tuning, link and commands, so all three exist when it is built. Its
// three callbacks are the abort query, commands.handle for each whole response, and probe for a
// NOOP nobody waits for.
ImapClient::Impl::Impl(ImapClient* owner)
    : q(owner), link(owner),
      waiter(link, tuning,
             {[this] { return abortRequested(); }, [this](const QByteArray& r) { commands.handle(r); },
              [this] { probe(); }}) {
    commands.onFetchDone = [this](Command& c) { startWork(c); };
    commands.onExpunge = [this](int number) { messageExpunged(number); };
    commands.onRefusal = [this](const QByteArray& code, const QByteArray& text) {
        // Masked because a server may echo the password. Each refusal overwrites the reason, so
        // the latest one is kept.
        outcome.reason = mask(FailureReason::ServerAnswer(code, text).toUtf8());
    };
}

qint64 ImapClient::Impl::socketBuffer() const {
    // Both bounds are 64 KiB, so the result is 65536 whatever bufferLimit is. For example, a limit
    // of 1 MB gives 512 KB, clamped down to 64 KB, and a limit of 0 is raised to 64 KB.
    return qBound<qint64>(kChunk, tuning.bufferLimit / 2, kSocketBuffer);
}

int ImapClient::Impl::connect(const QString& host) {
    // Runs before the port check, so even a call with a bad port leaves the old connection, the
    // commands in flight, the read-ahead and the stored password gone.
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
    // The resolver is optional. Without one, the host text itself is used as the address, and host
    // is passed to link.open alongside whatever address is chosen.
    if (const HostLookup::Resolver& lookup = HostLookup::CurrentResolver()) {
        address = lookup(host);
        if (address.isEmpty()) {
            outcome.reason = FailureReason::HostNotFound(host);
            outcome.hostUnknown = true;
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
        // One busy guard covers both waits, so ready refuses any operation started from the event
        // loop meanwhile.
        const auto idle = busyFor();
        w = waitFor([this] { return link.established(); }, tuning.connectTimeoutMs);
        if (w == WaitResult::Done) {
            link.socket()->setSocketOption(QAbstractSocket::LowDelayOption,
                                           1); // short commands go out at once
            // A second wait with the same time-out, so connecting can take up to twice
            // connectTimeoutMs.
            w = waitFor([this] { return commands.server().greeted; }, tuning.connectTimeoutMs);
        }
    }
    if (w != WaitResult::Done) {
        // Set before failedWait, which only fills in a reason while none is set, so certificate
        // errors win over the generic socket reason.
        if (w == WaitResult::Closed && !link.sslErrors().isEmpty())
            outcome.reason = FailureReason::UntrustedCertificate(link.sslErrors());
        failedWait(w, "Connect " + where.toUtf8(), nullptr, tuning.connectTimeoutMs);
        return 0;
    }
    // The greeting wait also finishes on an untagged BYE, so a refusal has to be told apart here.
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

// A Done result returns without touching the texts or the connection. An aborted FETCH is
// discarded and the connection is kept. Every other result, including other aborted commands, ends
// in dropConnection.
void ImapClient::Impl::failedWait(WaitResult w, const QByteArray& what, Command* cmd, int timeoutMs) {
    const ServerState& server = commands.server();
    outcome.waitFailed(w, {server.byeCode, !server.alertText.isEmpty(), !link.sslErrors().isEmpty(),
                           link.errorCode() == QAbstractSocket::HostNotFoundError});
    QString why;
    switch (w) {
    case WaitResult::Done:
        return;
    case WaitResult::Aborted:
        outcome.text = QStringLiteral("%1: operation aborted.").arg(QString::fromUtf8(what));
        if (cmd && cmd->isFetch) {
            commands.discard(cmd);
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
            outcome.reason = mask(
                FailureReason::ServerAnswer(commands.server().byeCode, commands.server().byeText).toUtf8());
        break;
    case WaitResult::ProtocolError:
        outcome.text = QStringLiteral("%1: the server's answer could not be read (%2).")
                           .arg(QString::fromUtf8(what), QString::fromUtf8(link.parseError()));
        break;
    }
    // The fallback reason, which an abort never gets. A close with no link failure text is
    // reported as a remote close.
    if (outcome.reason.isEmpty() && w != WaitResult::Aborted)
        outcome.reason =
            w == WaitResult::TimedOut        ? FailureReason::NoAnswer(host, timeoutMs)
            : w == WaitResult::ProtocolError ? FailureReason::UnreadableAnswer()
            : link.failure().isEmpty()
                ? FailureReason::SocketTrouble(QAbstractSocket::RemoteHostClosedError, host, port, {})
                : FailureReason::SocketTrouble(link.errorCode(), host, port, link.failure());
    dropConnection();
}

// The tag goes only before the first part, and every part ends in CRLF. Before each later part,
// the command waits for the server's go-ahead. If the tagged completion (a NO, for example) comes
// instead, the remaining parts are never sent.
CommandPtr ImapClient::Impl::send(const QByteArray& name, const QList<QByteArray>& parts, WaitResult* result,
                                  bool transcript) {
    CommandPtr cmd = commands.enqueue(name);
    cmd->wantsTranscript = transcript;
    *result = WaitResult::Done;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        link.write((i == 0 ? cmd->tag + ' ' : QByteArray()) + parts[i] + "\r\n");
        if (i + 1 == parts.size())
            break;
        cmd->continued = false;
        commands.awaitContinuation(cmd.get());
        // Created on each pass, so the awaited command is cleared on every way out of the
        // iteration.
        const auto noLongerAwaited = qScopeGuard([this] { commands.awaitContinuation(nullptr); });
        *result = waitFor([&] { return cmd->continued || cmd->done; }, tuning.idleTimeoutMs);
        if (*result != WaitResult::Done || cmd->done)
            break;
    }
    return cmd;
}

// Returns the command whatever its status, so callers check status themselves; only an unfinished
// wait gives null.
CommandPtr ImapClient::Impl::run(const QByteArray& name, const QList<QByteArray>& parts, bool transcript) {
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

// When Imap::fitsQuoted rejects the value, its size in braces ends the current part and the value
// becomes the next part. send writes that part only after the server's go-ahead. For example, a
// 7-byte value gives "... {7}" followed by the value itself.
void ImapClient::Impl::appendArgument(QList<QByteArray>& parts, const QByteArray& value) {
    if (Imap::fitsQuoted(value)) {
        parts.last() += Imap::quoted(value);
    } else {
        parts.last() += '{' + QByteArray::number(value.size()) + '}';
        parts.append(value);
    }
}

bool ImapClient::Impl::ready(const char* op, bool answered) {
    outcome.begin();
    if (busy) {
        outcome.text =
            QStringLiteral("%1: the component is busy with another operation.").arg(QLatin1String(op));
        return false;
    }
    // With answered, an operation may go on while the socket object still exists after the
    // connection ended, so an answer stored earlier can still be handed out. ConnectionLost kind
    // makes ConnectionLost() report true.
    if (!connected() && !(answered && link.socket())) {
        outcome.text = QStringLiteral("%1: not connected.").arg(QLatin1String(op));
        outcome.reason = FailureReason::NotConnected();
        outcome.kind = OperationOutcome::Kind::ConnectionLost;
        return false;
    }
    return true;
}
