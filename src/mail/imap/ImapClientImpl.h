#pragma once
#include "AheadWork.h"
#include "ImapClient.h"
#include "ImapCommands.h"
#include "ImapLink.h"
#include "ImapTuning.h"
#include "ImapWait.h"
#include "MessageNumbers.h"
#include "OperationOutcome.h"
#include "ReadAhead.h"

#include <QScopeGuard>

#include <exception>

// The operations, over four parts: the link (socket and assembler), the commands in flight with the
// routing of replies, the wait, and the read-ahead policy.
struct ImapClient::Impl {
    explicit Impl(ImapClient* owner);
    ~Impl() { dropConnection(); }

    ImapClient* q;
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
    bool workWanted = false;     // the caller takes messages with their work: it starts on answers read ahead
    AheadWorkStarter startAhead; // the owner's work, null for none
    MessageNumbers numbers;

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

    WaitResult waitFor(const std::function<bool()>& done, int timeoutMs) {
        return waiter.wait(done, timeoutMs);
    }

    qint64 socketBuffer() const;

    // The parts below live in ImapClientImpl.cpp (connecting, commands, failures) and ImapFetch.cpp
    // (messages, read-ahead, expunges).
    int connect(const QString& host);
    // Sets the last-error text for a wait that did not complete and leaves the connection usable or
    // closed. A FETCH abandoned by the abort query keeps the connection: its answer is dropped later.
    void failedWait(WaitResult w, const QByteArray& what, Command* cmd, int timeoutMs);
    // Sends one command (parts after the first follow the server's go-ahead for a literal).
    CommandPtr send(const QByteArray& name, const QList<QByteArray>& parts, WaitResult* result,
                    bool transcript = false);
    // Runs a whole command up to its tagged completion; null when it did not complete.
    CommandPtr run(const QByteArray& name, const QList<QByteArray>& parts, bool transcript = false);
    // An argument: quoted when the text allows it, else a literal (the part ends, the next begins).
    static void appendArgument(QList<QByteArray>& parts, const QByteArray& value);
    // Starts an operation: false, with the texts set, when the component is busy or not connected.
    // answered: the answer was asked for earlier, and may have come before the connection ended.
    bool ready(const char* op, bool answered = false);

    // One message's answer, from read-ahead or asked for now; null on failure or abort, with the
    // last-error text set either way.
    CommandPtr fetch(int number, bool bUid);
    // Keeps the next read-ahead requests in flight, within the depth and the byte bound.
    void topUp(const Command* current);
    // A read-ahead answer complete and wanted: the owner's work on it starts while reading goes on.
    void startWork(Command& c);
    // The literal being received belongs to the request we wait for: its share received, else -1.
    int percentFor(const Command* c) const;
    void messageExpunged(int now);
};
