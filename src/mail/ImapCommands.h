#pragma once
#include "DecodeAhead.h"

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
    std::shared_ptr<DecodeAhead::Job> decoding; // a read-ahead answer being decoded on the side

    void stopDecoding();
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
    ServerState server;
    std::list<CommandPtr> inflight;
    Command* awaitingContinuation = nullptr;
    // A FETCH completed: its answer may be handed on (decoded ahead) before anyone asks for it.
    std::function<void(Command&)> onFetchDone;
    // A message was expunged: every later message moved down one number.
    std::function<void(int number)> onExpunge;
    // A NO or BAD completion, or a BYE: the response code and the text.
    std::function<void(const QByteArray& code, const QByteArray& text)> onRefusal;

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
    void discard(const CommandPtr& c);
    void discardFetches();
    void forget(const Command* c) {
        if (!inflight.empty() && inflight.front().get() == c) // answers are handed out in order
            inflight.pop_front();
        else
            inflight.remove_if([c](const CommandPtr& p) { return p.get() == c; });
    }
    // The connection is gone: nothing is in flight any more.
    void clear();

private:
    Command* findFetch(qint64 number, qint64 uid);
    Command* oldestOpen();

    quint32 tagCounter_ = 0;
};
