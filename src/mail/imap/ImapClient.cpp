/*
 * Exposes the client's operations as plain calls over the implementation object d. Each operation
 * checks that d is ready, runs one command, and leaves behind a result text, passed through
 * d->mask, and an outcome kind that the query methods read afterwards. A range read is bracketed
 * by setReadAhead and clearReadAhead, and FetchRaw or FetchMessage takes each message in between.
 */
#include "ImapClient.h"

#include "ImapArguments.h"
#include "ImapClientImpl.h"
#include "ImapParser.h"

ImapClient::ImapClient(QObject* parent) : QObject(parent), d(std::make_unique<Impl>(this)) {}
ImapClient::~ImapClient() = default;

// Besides dropping the connection, this forgets the selected mailbox and the password bytes kept
// since Login.
void ImapClient::Disconnect() {
    d->dropConnection();
    d->commands.noMailbox();
    d->secret.clear();
}

void ImapClient::setSsl(bool on) {
    d->ssl = on;
}
void ImapClient::setPort(int port) {
    d->port = port;
}
bool ImapClient::isConnected() const {
    return d->connected();
}
ImapTuning& ImapClient::tuning() {
    return d->tuning;
}

int ImapClient::Connect(const QString& host) {
    // A call made while another operation is under way fails at once with its own text and leaves
    // the connection as it is.
    if (d->busy) {
        d->outcome.text = QStringLiteral("Connect: the component is busy with another operation.");
        return 0;
    }
    return d->connect(host);
}

QString ImapClient::SendRawCommand(const QString& line) {
    if (!d->ready("Command"))
        return {};
    const QByteArray bytes = line.toUtf8();
    // A CR or LF inside the line would end it early and send the rest as a further command.
    if (bytes.contains('\r') || bytes.contains('\n') || bytes.isEmpty()) {
        d->outcome.text = QStringLiteral("Command: a command is one non-empty line.");
        return {};
    }
    // The first word names the command in the result text: a line "NOOP" is its own name, and
    // "LIST ..." gives "LIST".
    const QByteArray name = bytes.left(bytes.indexOf(' ') < 0 ? bytes.size() : bytes.indexOf(' '));
    CommandPtr c = d->run(name, {bytes}, true);
    if (!c)
        return {};
    d->outcome.text = QStringLiteral("%1: %2 %3")
                          .arg(QString::fromUtf8(name), QString::fromUtf8(c->status), d->mask(c->text));
    return d->mask(c->transcript);
}

int ImapClient::Login(const QString& user, const QString& password) {
    if (!d->ready("Login"))
        return 0;
    // The password is kept in d->secret from here until Disconnect, and it is sent from there.
    d->secret = password.toUtf8();
    QList<QByteArray> parts{QByteArray("LOGIN ")};
    Impl::appendArgument(parts, user.toUtf8());
    // The separating space goes onto the end of whichever part closes the user argument.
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

int ImapClient::SelectMailbox(const QString& name) {
    if (!d->ready("Select"))
        return 0;
    d->commands.opening();
    d->numbers.clear();
    // EXAMINE opens the mailbox read-only, so reading never changes its flags.
    QList<QByteArray> parts{QByteArray("EXAMINE ")};
    Impl::appendArgument(parts, Imap::encodeMailboxName(name));
    CommandPtr c = d->run("Select", parts);
    if (!c)
        return 0;
    if (c->status != "OK") {
        // A refused open leaves no mailbox selected, just as Disconnect does.
        d->commands.noMailbox();
        d->outcome.text =
            QStringLiteral("Select %1: %2 %3").arg(name, QString::fromUtf8(c->status), d->mask(c->text));
        return 0;
    }
    d->outcome.text = QStringLiteral("Select %1: OK %2").arg(name, d->mask(c->text));
    return 1;
}

int ImapClient::NumMessages() const {
    return d->commands.server().exists;
}

bool ImapClient::FetchRaw(int number, bool bUid, QByteArray* raw, QDateTime* internalDate) {
    // workWanted is off for this fetch, and stopWork is called on the command before its body is
    // moved out to the caller.
    d->workWanted = false;
    const CommandPtr cmd = d->fetch(number, bUid);
    if (!cmd)
        return false;
    cmd->stopWork();
    if (internalDate)
        *internalDate = Imap::parseInternalDate(cmd->internalDate);
    *raw = std::move(cmd->body);
    return true;
}

void ImapClient::setAheadWork(AheadWorkStarter start) {
    d->startAhead = std::move(start);
}

bool ImapClient::FetchMessage(int number, bool bUid, Fetched* out) {
    d->workWanted = true;
    const CommandPtr cmd = d->fetch(number, bUid);
    if (!cmd)
        return false;
    // With work attached, the caller gets the work and not the bytes: the body is cleared here and
    // the date is left unset.
    out->work = cmd->work;
    if (!out->work) {
        out->internalDate = Imap::parseInternalDate(cmd->internalDate);
        out->raw = std::move(cmd->body);
        return true;
    }
    cmd->body.clear();
    // Work that has not finished is waited for in the event loop, up to the idle time-out.
    // markWaited is called first so that the work's end wakes the loop.
    if (!out->work->finished()) {
        // The work on this one is still under way on the side: the window stays alive meanwhile.
        out->work->markWaited();
        const auto idle = d->busyFor();
        [[maybe_unused]] const WaitResult w =
            d->waiter.wait([&] { return out->work->finished(); }, d->tuning.idleTimeoutMs, WaitFor::OwnWork);
        // This is checked in debug builds only; a release build goes on after whatever the wait
        // returned.
        Q_ASSERT(w == WaitResult::Done); // no abort query, no connection, no time-out for own work
    }
    return true;
}

bool ImapClient::ConnectionLost() const {
    return d->outcome.kind == OperationOutcome::Kind::ConnectionLost;
}
bool ImapClient::RefusedForNow() const {
    return d->outcome.kind == OperationOutcome::Kind::RefusedForNow;
}

bool ImapClient::LastAnsweredNo() const {
    return d->outcome.kind == OperationOutcome::Kind::AnsweredNo;
}
bool ImapClient::NetworkFault() const {
    return d->outcome.networkFault;
}
bool ImapClient::HostUnknown() const {
    return d->outcome.hostUnknown;
}
qint64 ImapClient::UidValidity() const {
    return d->commands.server().uidValidity;
}
qint64 ImapClient::LastUid() const {
    return d->lastUid;
}

qint64 ImapClient::FetchUid(int number) {
    const QByteArray what = "FETCH " + QByteArray::number(number) + " (UID)";
    if (!d->ready(what.constData()))
        return -1;
    d->commands.askingUid();
    const CommandPtr c = d->run("FETCH", {what});
    if (!c)
        return -1;
    d->outcome.text = QStringLiteral("%1: %2 %3")
                          .arg(QString::fromUtf8(what), QString::fromUtf8(c->status), d->mask(c->text));
    // The UID counts only when the answer was for the number asked: FetchUid(5) returns lastUid
    // when lastUidNumber is 5, and otherwise -1, the same as for a refused or failed command.
    return c->status == "OK" && d->commands.server().lastUidNumber == number ? d->commands.server().lastUid
                                                                             : -1;
}

QString ImapClient::LastErrorText() const {
    return d->outcome.text;
}

QString ImapClient::LastFailureReason() const {
    return d->outcome.reason;
}

void ImapClient::setReadAhead(int first, int last) {
    d->numbers.keep();
    // The depth is read from tuning at this call, so a later change to it applies only from the
    // next setReadAhead on.
    d->readAhead.start(first, last, d->tuning.depth);
    d->link.setSocketBuffer(d->socketBuffer());
}

// Undoes setReadAhead and also discards the fetches still held by the command list.
void ImapClient::clearReadAhead() {
    d->numbers.release();
    d->readAhead.stop();
    d->commands.discardFetches();
}
