#pragma once
#include "AheadWork.h"

#include <QByteArray>
#include <functional>
#include <list>
#include <memory>

// One command sent to the server, from its tag to its tagged completion.
struct Command {
    QByteArray tag;
    QByteArray name; // for error texts: "LOGIN", "SELECT", "FETCH 5" ...
    bool isFetch = false;
    int number = 0;   // as sent
    int original = 0; // as the caller asked: the number the message had at SELECT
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
    qint64 messageUid = -1;
    AheadWorkPtr work; // the owner's work on a read-ahead answer, going on on the side

    void stopWork();
};
using CommandPtr = std::shared_ptr<Command>;

// What the server tells of itself without being asked.
struct ServerState {
    int exists = 0;
    bool greeted = false;
    QByteArray greetingKeyword;
    QByteArray byeText;
    QByteArray byeCode;
    qint64 uidValidity = -1;
    qint64 lastUidNumber = -1; // the last FETCH that told a UID: its message number and UID
    qint64 lastUid = -1;
    QByteArray alertText;
};

// The commands in flight on one connection: their tags, and the routing of each server response to
// the command it answers. Knows nothing of the socket.
class ImapCommands {
public:
    // A FETCH completed: work on its answer may start before anyone asks for it.
    std::function<void(Command&)> onFetchDone;
    // A message was expunged: every later message moved down one number.
    std::function<void(int number)> onExpunge;
    // A NO or BAD completion, or a BYE: the response code and the text.
    std::function<void(const QByteArray& code, const QByteArray& text)> onRefusal;

    const ServerState& server() const { return server_; }
    const std::list<CommandPtr>& inflight() const { return inflight_; }

    // A new connection: nothing is known of the server yet.
    void newConnection() { server_ = {}; }
    // A mailbox is being opened: its size and UIDVALIDITY are not known yet.
    void opening() {
        server_.exists = 0;
        server_.uidValidity = -1;
    }
    // No mailbox is open (any more).
    void noMailbox() { server_.exists = 0; }
    // A UID is asked for: the last one told is not its answer.
    void askingUid() { server_.lastUidNumber = -1; }
    // The server's go-ahead for the next part of c is awaited (null: none).
    void awaitContinuation(Command* c) { awaitingContinuation_ = c; }

    // A new command with the next tag, in flight from now on.
    CommandPtr enqueue(const QByteArray& name);
    // A FETCH by sequence number or UID, its request line appended to `out`; sent as `onWire`, the
    // number the message has now.
    CommandPtr enqueueFetch(int number, int onWire, bool uid, QByteArray& out);
    // One whole response from the assembler; throws Imap::ParseError.
    void handle(const QByteArray& raw);

    // The FETCH in flight for this message, if any.
    CommandPtr fetchInFlight(int number, bool uid) const;
    // Nobody wants this answer any more: its bytes are dropped as they come.
    void discard(Command* c);
    void discard(const CommandPtr& c) { discard(c.get()); }
    void discardFetches();
    // FETCH requests by sequence number whose answer has not begun are dropped: the server reads them
    // with the numbers messages have after an expunge. Returns the lowest number dropped, as the
    // caller asked for it, or INT_MAX.
    int discardUnanswered();
    void forget(const Command* c) {
        if (!inflight_.empty() && inflight_.front().get() == c) // answers are handed out in order
            inflight_.pop_front();
        else
            inflight_.remove_if([c](const CommandPtr& p) { return p.get() == c; });
    }
    // The connection is gone: nothing is in flight any more.
    void clear();

private:
    Command* findFetch(qint64 number, qint64 uid);
    Command* oldestOpen();

    ServerState server_;
    std::list<CommandPtr> inflight_;
    Command* awaitingContinuation_ = nullptr;
    quint32 tagCounter_ = 0;
};
