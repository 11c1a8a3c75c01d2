#pragma once
#include <QByteArray>

#include <functional>

class ImapLink;

enum class WaitResult { Done, Aborted, TimedOut, Closed, ProtocolError };

// What a wait is for: an answer from the server, or work of our own (decoding) that needs no
// connection and cannot time out.
enum class WaitFor { Server, OwnWork };

// The component's blocking wait: a local event loop that keeps the window alive while reading what
// the server sends, until the awaited thing is done, the abort query says stop, the server stays
// silent too long, the connection ends or the server breaks the protocol.
class ImapWait {
public:
    struct Hooks {
        std::function<bool()> abortRequested;           // the abort query (it may yield)
        std::function<void(const QByteArray&)> deliver; // one whole response
    };
    ImapWait(ImapLink& link, Hooks hooks) : link_(link), hooks_(std::move(hooks)) {}

    // afterRead runs on every turn once what had arrived is read (progress reports; it may yield).
    WaitResult wait(const std::function<bool()>& done, int silenceMs, WaitFor what = WaitFor::Server,
                    const std::function<void()>& afterRead = {});

private:
    ImapLink& link_;
    Hooks hooks_;
};
