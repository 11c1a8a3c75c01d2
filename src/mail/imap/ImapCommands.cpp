/*
 * Keeps the commands in flight in sending order and routes each whole response to them.
 * Continuations flag the command awaiting one, tagged completions close the command with that tag,
 * and untagged lines update ServerState or fill the body of the matching FETCH. A completed
 * command that is not a FETCH leaves the list at once; a completed FETCH stays until forget hands
 * it out, unless it was discarded. The callbacks let the owner react inside handle.
 */
#include "ImapCommands.h"

#include "ImapParser.h"

// The work is dropped whether it was cancelled or never existed.
void Command::stopWork() {
    if (work)
        work->cancel();
    work.reset();
}

CommandPtr ImapCommands::enqueue(const QByteArray& name) {
    auto cmd = std::make_shared<Command>();
    // Tags run A1, A2 and on. Neither clear nor newConnection resets the counter, so tags keep
    // growing across connections.
    cmd->tag = "A" + QByteArray::number(++tagCounter_);
    cmd->name = name;
    inflight_.push_back(cmd);
    return cmd;
}

// For example, number 7 sent as 5 with tag A12 appends "A12 FETCH 5 (UID BODY.PEEK[]
// INTERNALDATE)". number holds the number as sent, so responses can be matched to it, and original
// holds the caller's number for lookups.
CommandPtr ImapCommands::enqueueFetch(int number, int onWire, bool uid, QByteArray& out) {
    CommandPtr c = enqueue("FETCH " + QByteArray::number(number));
    out += c->tag;
    out += uid ? " UID FETCH " : " FETCH ";
    out += QByteArray::number(onWire);
    out += " (UID BODY.PEEK[] INTERNALDATE)\r\n";
    c->isFetch = true;
    c->number = onWire;
    c->original = number;
    c->uid = uid;
    return c;
}

// Discarded requests are skipped, so one abandoned for this message is never waited on again.
CommandPtr ImapCommands::fetchInFlight(int number, bool uid) const {
    for (const CommandPtr& c : inflight_)
        if (c->isFetch && !c->discard && c->original == number && c->uid == uid)
            return c;
    return nullptr;
}

// A discarded command that is not done yet stays listed, so its remaining data and its completion
// still find it and are dropped.
void ImapCommands::discard(Command* c) {
    c->discard = true;
    c->body.clear();
    c->stopWork();
    if (c->done)
        forget(c);
}

void ImapCommands::discardFetches() {
    // Copied because discard may erase entries while the loop runs.
    const std::list<CommandPtr> all = inflight_;
    for (const CommandPtr& c : all)
        if (c->isFetch)
            discard(c);
}

int ImapCommands::discardUnanswered() {
    int from = INT_MAX;
    const std::list<CommandPtr> all = inflight_;
    for (const CommandPtr& c : all) {
        // UID requests survive an expunge, as do answers already begun. For example, if requests
        // for 8, 9 and 10 are open and 8 has its body, then 9 and 10 are dropped and 9 is
        // returned.
        if (!c->isFetch || c->uid || c->discard || c->done || c->hasBody)
            continue;
        from = qMin(from, c->original);
        discard(c);
    }
    return from;
}

void ImapCommands::clear() {
    for (const CommandPtr& c : inflight_)
        c->stopWork();
    inflight_.clear();
    // All owner work is stopped first, and the greeting must come again on the next connection.
    awaitingContinuation_ = nullptr;
    server_.greeted = false;
}

Command* ImapCommands::findFetch(qint64 number, qint64 uid) {
    for (const CommandPtr& c : inflight_) {
        if (!c->isFetch || c->done || c->hasBody)
            continue;
        // A UID request is matched by the response's UID, a numbered one by its number as sent.
        // Skipping requests that have a body lets a repeated number reach the later request.
        if (c->uid ? uid == c->number : number == c->number)
            return c.get();
    }
    return nullptr;
}

Command* ImapCommands::oldestOpen() {
    for (const CommandPtr& c : inflight_)
        if (!c->done)
            return c.get();
    return nullptr;
}

void ImapCommands::handle(const QByteArray& raw) {
    const Imap::Response r = Imap::parseResponse(raw);
    using T = Imap::Response::Type;
    // A go-ahead with no command awaiting it is ignored.
    if (r.type == T::Continuation) {
        if (awaitingContinuation_)
            awaitingContinuation_->continued = true;
        return;
    }
    if (r.type == T::Tagged) {
        for (auto it = inflight_.begin(); it != inflight_.end(); ++it) {
            Command* c = it->get();
            if (c->tag != r.tag)
                continue;
            c->done = true;
            c->status = r.keyword;
            c->text = r.code.isEmpty() ? r.text : "[" + r.code + "] " + r.text;
            // Anything but OK counts as a refusal.
            if (c->status != "OK" && onRefusal)
                onRefusal(r.code, r.text);
            if (c->wantsTranscript)
                c->transcript += raw + "\r\n";
            if (c == awaitingContinuation_)
                awaitingContinuation_ = nullptr;
            // Called before the erase below, while c is still in the list.
            if (c->isFetch && onFetchDone)
                onFetchDone(*c);
            // A finished read-ahead answer stays until it is handed out; whoever waits for any other
            // command holds its own reference.
            if (!c->isFetch || c->discard)
                inflight_.erase(it);
            break;
        }
        return;
    }
    // Untagged: state updates first, then whatever a command collects.
    if (!server_.greeted && (r.keyword == "OK" || r.keyword == "PREAUTH" || r.keyword == "BYE")) {
        server_.greeted = true;
        server_.greetingKeyword = r.keyword;
    }
    if (r.keyword == "EXISTS" && r.number >= 0) {
        server_.exists = int(qMin<qint64>(r.number, INT_MAX));
    } else if (r.keyword == "EXPUNGE" && r.number >= 0) {
        // Kept from going below zero.
        if (server_.exists > 0)
            --server_.exists;
        if (onExpunge)
            onExpunge(int(qMin<qint64>(r.number, INT_MAX)));
    } else if (r.keyword == "BYE") {
        server_.byeText = r.text;
        server_.byeCode = r.code.toUpper();
        if (onRefusal)
            onRefusal(r.code, r.text);
    } else if (r.keyword == "OK" && r.code.toUpper().startsWith("ALERT")) {
        server_.alertText = r.text;
    } else if (r.keyword == "OK" && r.code.toUpper().startsWith("UIDVALIDITY ")) {
        bool ok = false;
        // The code's prefix "UIDVALIDITY " is 12 characters long, so the rest is the number;
        // anything unreadable stores -1.
        const qint64 v = r.code.mid(12).trimmed().toLongLong(&ok);
        server_.uidValidity = ok ? v : -1;
    } else if (r.keyword == "FETCH") {
        Imap::FetchItems f = Imap::fetchItems(r);
        if (f.uid >= 0) {
            server_.lastUidNumber = r.number;
            server_.lastUid = f.uid;
        }
        if (f.hasBody) {
            if (Command* c = findFetch(r.number, f.uid)) {
                // A discarded request is still marked, so the same response cannot match a later
                // request, but its bytes are dropped.
                c->hasBody = true;
                if (!c->discard) {
                    c->body = std::move(f.body);
                    c->internalDate = f.internalDate;
                    c->messageUid = f.uid;
                }
            }
        }
        // FETCH responses never go into a transcript.
        return;
    }
    if (Command* c = oldestOpen(); c && c->wantsTranscript)
        c->transcript += raw + "\r\n";
}
