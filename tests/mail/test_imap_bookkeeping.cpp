/*
 * Checks two pieces of bookkeeping without a server. MessageNumbers, while a reading is kept, maps
 * the caller's message numbers to the numbers the server uses after expunges. OperationOutcome
 * turns a command's tagged answer, or a wait that failed, into a kind plus network-fault and
 * unknown-host flags. Both tests are data-driven and replay each row on a fresh object.
 */
#include "MessageNumbers.h"
#include "OperationOutcome.h"

#include <QtTest>

// The component's bookkeeping without a server: message numbers kept through expunges, and how an
// operation's end is told to the caller.
class TestImapBookkeeping : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void numbersThroughExpunges_data();
    void numbersThroughExpunges();
    void outcome_data();
    void outcome();
};

using Numbers = QList<int>;
using Kind = OperationOutcome::Kind;

// Each row replays expunges with the numbers the server gives at that moment. It then expects
// which of the caller's numbers 1..6 are gone and what number each one is sent as.
void TestImapBookkeeping::numbersThroughExpunges_data() {
    QTest::addColumn<bool>("reading");
    QTest::addColumn<Numbers>("expunges"); // as the server numbers them at the time
    QTest::addColumn<Numbers>("gone");     // the callers' numbers of the messages gone
    QTest::addColumn<Numbers>("wire");     // for callers' numbers 1..6, the number sent

    QTest::addRow("nothing expunged") << true << Numbers{} << Numbers{} << Numbers{1, 2, 3, 4, 5, 6};
    // Expunging 3 removes the caller's 3. The caller's 4, 5 and 6 then go out as 3, 4 and 5, and
    // the caller's 3 itself also maps to 3.
    QTest::addRow("one in the middle") << true << Numbers{3} << Numbers{3} << Numbers{1, 2, 3, 3, 4, 5};
    QTest::addRow("the same number twice: the next message")
        << true << Numbers{3, 3} << Numbers{3, 4} << Numbers{1, 2, 3, 3, 3, 4};
    QTest::addRow("later first, then earlier")
        << true << Numbers{5, 1} << Numbers{1, 5} << Numbers{1, 1, 2, 3, 4, 4};
    // Once 1 is gone, the server's 4 is the caller's 5. The survivors 2, 3, 4 and 6 then go out as
    // 1, 2, 3 and 4.
    QTest::addRow("earlier first: the later one's number has moved")
        << true << Numbers{1, 4} << Numbers{1, 5} << Numbers{1, 1, 2, 3, 4, 4};
    // Without keep(), expunge returns false and records nothing, so every number passes through
    // unchanged.
    QTest::addRow("outside a reading nothing is kept")
        << false << Numbers{3, 1} << Numbers{} << Numbers{1, 2, 3, 4, 5, 6};
}

void TestImapBookkeeping::numbersThroughExpunges() {
    QFETCH(bool, reading);
    QFETCH(Numbers, expunges);
    QFETCH(Numbers, gone);
    QFETCH(Numbers, wire);
    MessageNumbers n;
    if (reading)
        n.keep();
    for (int now : expunges)
        QCOMPARE(n.expunge(now), reading);
    Numbers goneSeen, wireSeen;
    for (int number = 1; number <= 6; ++number) {
        if (n.gone(number))
            goneSeen.append(number);
        wireSeen.append(n.onWire(number));
    }
    QCOMPARE(goneSeen, gone);
    QCOMPARE(wireSeen, wire);
    // release drops the kept expunges: afterwards nothing is gone and 6 goes out as 6.
    n.release();
    QVERIFY(!n.gone(gone.value(0, 1)) && n.onWire(6) == 6);
}

// Rows are built by two helpers: answer for a tagged reply to a command, and wait for a wait that
// ended without one.
void TestImapBookkeeping::outcome_data() {
    QTest::addColumn<int>("wait");       // a WaitResult, or -1 when the command was answered
    QTest::addColumn<QByteArray>("bye"); // the BYE's code, or "CERTIFICATE*" or "NOHOST*"
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("fetch");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("network"); // worth trying again

    const auto answer = [](const char* name, const char* status, const char* text, bool fetch, Kind kind) {
        QTest::addRow("%s", name) << -1 << QByteArray() << QByteArray(status) << QByteArray(text) << fetch
                                  << kind << false;
    };
    const auto wait = [](const char* name, WaitResult w, const char* bye, Kind kind, bool network) {
        QTest::addRow("%s", name) << int(w) << QByteArray(bye) << QByteArray() << QByteArray() << false
                                  << kind << network;
    };
    answer("OK", "OK", "done", false, Kind::Done);
    answer("NO to a command", "NO", "[NONEXISTENT] no such mailbox", false, Kind::AnsweredNo);
    answer("BAD to a command", "BAD", "parse error", false, Kind::Failed);
    // A NO to a fetch means refused for now only when it carries the bracketed OVERQUOTA code, in
    // any case. The same word without brackets, or another code, counts as failed.
    answer("a fetch over quota", "NO", "[OVERQUOTA] Account exceeded download limits", true,
           Kind::RefusedForNow);
    answer("quota code in lower case", "NO", "[overquota] later", true, Kind::RefusedForNow);
    answer("a fetch refused otherwise", "NO", "[UNAVAILABLE] try later", true, Kind::Failed);
    answer("quota text without the code", "NO", "OVERQUOTA", true, Kind::Failed);
    wait("aborted", WaitResult::Aborted, "", Kind::Failed, false);
    // Only a close without a BYE code and a timeout are marked as network faults worth retrying. A
    // close after an UNAVAILABLE BYE is refused for now instead.
    wait("closed", WaitResult::Closed, "", Kind::ConnectionLost, true);
    wait("closed as unavailable", WaitResult::Closed, "UNAVAILABLE", Kind::RefusedForNow, false);
    wait("closed after a BYE with a code", WaitResult::Closed, "AUTHENTICATIONFAILED", Kind::ConnectionLost,
         false);
    wait("certificate refused", WaitResult::Closed, "CERTIFICATE*", Kind::ConnectionLost, false);
    wait("host not found", WaitResult::Closed, "NOHOST*", Kind::ConnectionLost, false);
    wait("silent", WaitResult::TimedOut, "", Kind::ConnectionLost, true);
    wait("unreadable", WaitResult::ProtocolError, "", Kind::ConnectionLost, false);
}

void TestImapBookkeeping::outcome() {
    QFETCH(int, wait);
    QFETCH(QByteArray, bye);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, text);
    QFETCH(bool, fetch);
    QFETCH(Kind, kind);
    QFETCH(bool, network);
    // The object starts loaded with a previous operation's leftovers, so the test shows that
    // begin() resets the kind to Done and clears both flags and the reason.
    OperationOutcome o;
    o.reason = QStringLiteral("from the operation before");
    o.kind = Kind::AnsweredNo;
    o.networkFault = o.hostUnknown = true;
    o.begin();
    QCOMPARE(o.kind, Kind::Done);
    QVERIFY(!o.networkFault && !o.hostUnknown);
    QVERIFY(o.reason.isEmpty());
    if (wait < 0)
        o.answered(status, text, fetch);
    else
        o.waitFailed(WaitResult(wait),
                     {bye.endsWith('*') ? "" : bye, false, bye == "CERTIFICATE*", bye == "NOHOST*"});
    QCOMPARE(o.kind, kind);
    QCOMPARE(o.networkFault, network);
    // hostUnknown follows only the NOHOST marker.
    QCOMPARE(o.hostUnknown, bye == "NOHOST*");
}

// Runs the tests with a core application only, as no widgets are used.
QTEST_GUILESS_MAIN(TestImapBookkeeping)
#include "test_imap_bookkeeping.moc"
