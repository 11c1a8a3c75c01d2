#pragma once
#include <QByteArray>

#include <functional>

class ImapLink;
struct ImapTuning;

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
        std::function<void()> probe;                    // sends a NOOP
    };
    ImapWait(ImapLink& link, const ImapTuning& tuning, Hooks hooks)
        : link_(link), tuning_(tuning), hooks_(std::move(hooks)) {}

    // afterRead runs on every turn once what had arrived is read (progress reports; it may yield).
    // probe: the connection may be probed with a NOOP when it stays silent (a command is in progress).
    WaitResult wait(const std::function<bool()>& done, int silenceMs, WaitFor what = WaitFor::Server,
                    const std::function<void()>& afterRead = {}, bool probe = false);
    // How long the server had been silent when the last wait timed out.
    int silenceMs() const { return silence_; }

private:
    ImapLink& link_;
    const ImapTuning& tuning_;
    Hooks hooks_;
    int silence_ = 0;
};
