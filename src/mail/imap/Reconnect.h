#pragma once
#include <QString>
#include <functional>

class ImapClient;

// What every connection of one fetch shares: the account it logs in with, and the waits before a
// connection is tried again after a network fault.

struct ImapAccount {
    QString host;
    int port = 0;
    bool ssl = true;
    QString user;
    QString password;

    // Connects (over TLS when ssl), sends ID ("GUID" "1") and logs in. False at the first step that
    // fails; the component's texts say why.
    bool logIn(ImapClient& c) const;
};

// The waits before each new try (the tuning's retryDelaysMs), with the window alive meanwhile.
class RetryWaits {
public:
    RetryWaits(ImapClient& c, std::function<bool()> stopped) : c_(c), stopped_(std::move(stopped)) {}
    // Waits before the next try. False when every try is used up, or the user stopped meanwhile
    // (the wait then ends at once).
    bool next();
    // A try got through: the next fault has every try again.
    void restart() { tries_ = 0; }

private:
    ImapClient& c_;
    std::function<bool()> stopped_;
    int tries_ = 0;
};

// Runs `attempt`; while it failed for the network alone (ImapClient::NetworkFault) and tries are
// left, waits and runs `again`, which opens a new connection first. True once a run succeeded.
bool RetryAfterNetworkFault(ImapClient& c, const std::function<bool()>& stopped,
                            const std::function<bool()>& attempt, const std::function<bool()>& again);
