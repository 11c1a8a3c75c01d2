// The session clsChilkatIMAP over a scripted server: its message boxes, events, stop rules, error log
// and component-failure error.
#include "AppError.h"
#include "MessageBoxRecorder.h"
#include "Platform.h"
#include "ScriptedImapServer.h"
#include "clsChilkatIMAP.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One MailExtractListing emission, with fields in the signal's argument order.
struct Listing {
    QString from, fromName, fromAddress, subject, received, plain, html;
    int uID = 0;
};

// The body repeats a numbered line until it holds at least bodyBytes, so it can run past that by
// less than one line.
QByteArray mail(int n, int bodyBytes = 200) {
    QByteArray body;
    while (body.size() < bodyBytes)
        body += "Body line of message " + QByteArray::number(n) + ".\r\n";
    // Every message shares sender, recipient and Date; only the Subject number and body lines tell
    // them apart.
    return "From: Ann Example <ann@example.com>\r\nTo: b@example.com\r\nSubject: Message " +
           QByteArray::number(n) +
           "\r\nDate: Fri, 07 Jul 2023 09:05:01 +0000\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
           body;
}

} // namespace

// init and cleanup run around every test function, so each one starts with a new folder, clock and
// component.
class TestImapSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void emptyIdAnswerSendsNoLogin();
    void failedStepsShowInvalidLoginOnce();
    void readsRangeWithEventsAndLogEntries();
    void emptyAndReversedRangesReadNothing();
    void failedFetchIsSkippedButLogged();
    void stopWithReadAheadAsksForNothingMore();
    void stopDuringLargeMessageEndsQuickly();
    void unwritableLogIsComponentFailure();
    void handlerErrorBecomesComponentFailure();

private:
    // Builds a session pointed at the scripted server that records each MailExtractListing into
    // events_.
    std::shared_ptr<clsChilkatIMAP> session(ScriptedImapServer& s);
    QStringList logEntries() const;

    // A fresh temporary folder serves as the program folder, so errorlog.txt is written where the
    // test reads it.
    std::unique_ptr<QTemporaryDir> folder_;
    // Kept outside the sessions, so its connection can outlive a clsChilkatIMAP, as the read-ahead
    // test relies on.
    std::shared_ptr<ImapComponent> component_;
    QList<Listing> events_;
};

void TestImapSession::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    Platform::SetProgramFolder(folder_->path());
    // A fixed clock makes log time stamps predictable.
    Platform::SetClock([] { return QDateTime(QDate(2024, 3, 9), QTime(14, 5, 6)); });
    component_ = std::make_shared<ImapComponent>();
    // Short delays keep the retries of a dropped connect fast.
    component_->tuning().retryDelaysMs = {10, 20, 40}; // a drop while connecting is tried again
    events_.clear();
}

void TestImapSession::cleanup() {
    // Resets the global program folder and clock so later tests do not inherit them.
    Platform::SetProgramFolder({});
    Platform::SetClock({});
    component_.reset();
}

std::shared_ptr<clsChilkatIMAP> TestImapSession::session(ScriptedImapServer& s) {
    auto o = std::make_shared<clsChilkatIMAP>();
    o->setChilkatIMAPObject(component_);
    o->setSSL(false);
    o->setPORT(s.port());
    o->setIMAPServer(QStringLiteral("127.0.0.1"));
    o->setUsername(QStringLiteral("ann@example.com"));
    o->setPassword(QStringLiteral("s3cret pass"));
    // The lambda runs with this as context, so the connection ends when either object is
    // destroyed.
    connect(o.get(), &clsChilkatIMAP::MailExtractListing, this,
            [this](const QString& a, const QString& b, const QString& c, const QString& d, const QString& e,
                   const QString& f, const QString& g,
                   int uID) { events_ << Listing{a, b, c, d, e, f, g, uID}; });
    return o;
}

// The log's entries, each "time : text" (the rule line checked and removed).
QStringList TestImapSession::logEntries() const {
    QFile f(folder_->filePath(QStringLiteral("errorlog.txt")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString all = QString::fromUtf8(f.readAll());
    // Each entry is followed by a rule: CR LF, 52 asterisks, CR LF.
    const QString rule = QStringLiteral("\r\n") + QString(52, QLatin1Char('*')) + QStringLiteral("\r\n");
    // A log without the trailing rule gives a single marker entry, so counts and comparisons fail
    // visibly.
    if (!all.endsWith(rule))
        return {QStringLiteral("<log does not end with the rule>")};
    // Splitting on the rule leaves an empty last piece, which is removed; a missing file gives no
    // entries.
    QStringList entries = all.split(rule);
    entries.removeLast();
    return entries;
}

void TestImapSession::emptyIdAnswerSendsNoLogin() {
    ScriptedImapServer s;
    QVERIFY(s.start());
    // For ID the hook drops the connection and returns true; for any other command it returns
    // false.
    s.hook = [&](const QByteArray&, const QByteArray& cmd) {
        if (cmd.startsWith("ID "))
            s.dropConnection(); // no answer at all
        return cmd.startsWith("ID ");
    };
    MessageBoxRecorder boxes;
    auto o = session(s);
    QVERIFY(!o->Connect());
    QCOMPARE(boxes.texts(),
             QStringList{QStringLiteral("Invalid login.\r\rThe server 127.0.0.1 closed the connection.")});
    QCOMPARE(boxes.boxes[0].style, 0);
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("Brackenloom"));
    // The login step must never start after ID went unanswered.
    for (const QByteArray& c : s.commands)
        QVERIFY(!c.startsWith("LOGIN"));
}

void TestImapSession::failedStepsShowInvalidLoginOnce() {
    ScriptedImapServer s;
    QVERIFY(s.start());
    s.hook = [&](const QByteArray& tag, const QByteArray& cmd) {
        if (cmd.startsWith("LOGIN")) {
            // LOGIN gets a tagged NO; the box then shows the server's code and text.
            s.send(tag + " NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
            return true;
        }
        if (cmd.startsWith("EXAMINE \"Nope\"")) {
            s.send(tag + " NO Mailbox doesn't exist: Nope\r\n");
            return true;
        }
        return false;
    };
    MessageBoxRecorder boxes;
    auto o = session(s);
    QVERIFY(!o->Connect());
    QCOMPARE(boxes.texts(),
             QStringList{QStringLiteral("Invalid login.\r\r[AUTHENTICATIONFAILED] Authentication failed.")});
    int logins = 0;
    for (const QByteArray& c : s.commands)
        logins += c.startsWith("LOGIN") ? 1 : 0;
    // A NO to LOGIN is not tried again, unlike a drop while connecting.
    QCOMPARE(logins, 1);
    // The password must not appear in the component's error text.
    QVERIFY(!component_->LastErrorText().contains(QLatin1String("s3cret pass")));

    // A mailbox that cannot be selected: the box again, and a count of 0.
    boxes.clear();
    // The new hook lets LOGIN succeed, so only EXAMINE of Nope fails.
    s.hook = [&](const QByteArray& tag, const QByteArray& cmd) {
        if (cmd.startsWith("EXAMINE \"Nope\"")) {
            s.send(tag + " NO Mailbox doesn't exist: Nope\r\n");
            return true;
        }
        return false;
    };
    QVERIFY(o->Connect());
    QCOMPARE(o->GetTotalMessage(QStringLiteral("Nope")), 0);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Invalid login.\r\rMailbox doesn't exist: Nope")});

    // Refused connection inside the reading: both boxes, in order, and no event.
    boxes.clear();
    s.close();
    // gone is started then closed only to get a local port that refuses connections.
    ScriptedImapServer gone;
    QVERIFY(gone.start());
    o->setPORT(gone.port());
    gone.close();
    o->setCurrentLocation(1);
    o->setMaxRecord(3);
    o->StartMailExtraction(QStringLiteral("INBOX"));
    // A refused connection gives the Invalid login box first, then the connection-failed box.
    QCOMPARE(boxes.texts(),
             (QStringList{
                 QStringLiteral("Invalid login.\r\rThe server 127.0.0.1 refused the connection on port ") +
                     QString::number(o->PORT()) + QLatin1Char('.'),
                 QStringLiteral("Connection failed. Check username and password.")}));
    QVERIFY(events_.isEmpty());
    // No fetch ran, so no log entry was written.
    QVERIFY(logEntries().isEmpty());
}

void TestImapSession::readsRangeWithEventsAndLogEntries() {
    ScriptedImapServer s;
    QVERIFY(s.start());
    for (int n = 1; n <= 6; ++n)
        s.messages << mail(n);
    MessageBoxRecorder boxes;
    auto o = session(s);
    QVERIFY(o->Connect());
    QCOMPARE(o->GetTotalMessage(QStringLiteral("INBOX")), 6);
    QList<int> progress;
    connect(o.get(), &clsChilkatIMAP::ScrapProgress, this, [&](int p) { progress << p; });
    // Location 2 to MaxRecord 5 reads messages 2 to 5, so MaxRecord is the inclusive last message
    // number.
    o->setCurrentLocation(2);
    o->setMaxRecord(5);
    int locationsSeen = 0;
    connect(o.get(), &clsChilkatIMAP::MailExtractListing, this, [&](auto&&...) {
        // Counts events delivered while CurrentLocation already equals the message's uID.
        locationsSeen += o->CurrentLocation() == events_.last().uID ? 1 : 0;
        o->setMaxRecord(6); // read once at the start: no effect
    });
    o->StartMailExtraction(QStringLiteral("INBOX"));
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(events_.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const Listing& e = events_[i];
        QCOMPARE(e.uID, i + 2);
        QCOMPARE(e.subject, QStringLiteral("Message %1").arg(i + 2));
        QCOMPARE(e.fromAddress, QStringLiteral("ann@example.com"));
        QCOMPARE(e.fromName, QStringLiteral("Ann Example"));
        QVERIFY(e.plain.contains(QStringLiteral("Body line of message %1.").arg(i + 2)));
        QVERIFY(e.html.isEmpty());
        // received is the Date header converted to local time and formatted by GeneralDate.
        QCOMPARE(e.received,
                 GeneralDate(QDateTime(QDate(2023, 7, 7), QTime(9, 5, 1), Qt::UTC).toLocalTime()));
    }
    QCOMPARE(locationsSeen, 4);
    // CurrentLocation is left on the last message read.
    QCOMPARE(o->CurrentLocation(), 5);
    QVERIFY(progress.contains(100));

    const QStringList log = logEntries();
    // One entry per fetch: four messages give four entries.
    QCOMPARE(log.size(), 4);
    // The stamp comes from the fixed clock set in init.
    const QString stamp = GeneralDate(Platform::Now()) + QStringLiteral(" : ");
    for (int i = 0; i < 4; ++i) {
        QVERIFY2(log[i].startsWith(stamp), qPrintable(log[i]));
        QVERIFY2(log[i].contains(QStringLiteral("FETCH %1").arg(i + 2)), qPrintable(log[i]));
        QVERIFY(!log[i].contains(QLatin1String("s3cret pass")));
    }
    // Appending: a second reading adds to the same file.
    o->setCurrentLocation(1);
    o->setMaxRecord(1);
    o->StartMailExtraction(QStringLiteral("INBOX"));
    // Reading message 1 again adds a fifth entry to the same file.
    QCOMPARE(logEntries().size(), 5);
    // Every message was fetched with a peek, so none is marked read.
    for (const QByteArray& c : s.commands)
        if (c.startsWith("FETCH"))
            QVERIFY2(c.endsWith(" (UID BODY.PEEK[] INTERNALDATE)"), c.constData());
}

void TestImapSession::emptyAndReversedRangesReadNothing() {
    ScriptedImapServer s;
    QVERIFY(s.start());
    s.messages << mail(1) << mail(2);
    MessageBoxRecorder boxes;
    auto o = session(s);
    // In both pairs the last number is below the first, so nothing is fetched.
    for (auto [first, last] : {std::pair{1, 0}, std::pair{2, 1}}) {
        o->setCurrentLocation(first);
        o->setMaxRecord(last);
        o->StartMailExtraction(QStringLiteral("INBOX"));
    }
    QVERIFY(events_.isEmpty());
    QCOMPARE(s.fetchCount(), 0);
    // With no fetch, no log file is even created.
    QVERIFY(!QFile::exists(folder_->filePath(QStringLiteral("errorlog.txt"))));
    int selects = 0;
    for (const QByteArray& c : s.commands)
        selects += c.startsWith("EXAMINE") ? 1 : 0;
    // Each of the two calls still sends EXAMINE.
    QCOMPARE(selects, 2); // connect and select still ran
    QVERIFY(boxes.boxes.isEmpty());
}

void TestImapSession::failedFetchIsSkippedButLogged() {
    ScriptedImapServer s;
    QVERIFY(s.start());
    s.messages << mail(1) << mail(2) << mail(3);
    // Only FETCH 2 is answered with a tagged NO; all other commands go to the server's default
    // handling.
    s.hook = [&](const QByteArray& tag, const QByteArray& cmd) {
        if (!cmd.startsWith("FETCH 2 "))
            return false;
        s.send(tag + " NO [EXPUNGEISSUED] Some of the requested messages no longer exist\r\n");
        return true;
    };
    MessageBoxRecorder boxes;
    auto o = session(s);
    o->setCurrentLocation(1);
    o->setMaxRecord(3);
    o->StartMailExtraction(QStringLiteral("INBOX"));
    // Message 2 is skipped while messages 1 and 3 are still delivered.
    QCOMPARE(events_.size(), 2);
    QCOMPARE(events_[0].uID, 1);
    QCOMPARE(events_[1].uID, 3);
    const QStringList log = logEntries();
    // The failed fetch still gets its entry, holding the server's text.
    QCOMPARE(log.size(), 3);
    QVERIFY2(log[1].contains(QLatin1String("no longer exist")), qPrintable(log[1]));
    QVERIFY(boxes.boxes.isEmpty());
}

void TestImapSession::stopWithReadAheadAsksForNothingMore() {
    ScriptedImapServer s;
    QVERIFY(s.start());
    for (int n = 1; n <= 10; ++n)
        s.messages << mail(n, 5000);
    auto o = session(s);
    // depth 4 is the number of fetches allowed ahead of the message being delivered.
    component_->tuning().depth = 4;
    connect(o.get(), &clsChilkatIMAP::MailExtractListing, this, [&](auto&&...) {
        // Setting AbortProcess in the handler of message 3 simulates Stop.
        if (events_.last().uID == 3)
            o->AbortProcess = true; // Stop pressed while message 3 is handed out
    });
    o->setCurrentLocation(1);
    o->setMaxRecord(10);
    o->StartMailExtraction(QStringLiteral("INBOX"));
    QCOMPARE(events_.size(), 3);
    QCOMPARE(events_.last().uID, 3);
    QCOMPARE(o->CurrentLocation(), 3); // reading ended before asking for message 4
    QCOMPARE(logEntries().size(), 3);  // one entry per fetch
    // Three delivered plus at most four ahead gives the bound of 7.
    QVERIFY(s.fetchCount() <= 4 + 3);  // never more than the depth ahead
    // What was in flight is dropped, and the connection still answers the next session.
    o.reset();
    const QString noop = component_->SendRawCommand(QStringLiteral("NOOP"));
    QVERIFY2(noop.contains(QLatin1String("NOOP completed")), qPrintable(noop + component_->LastErrorText()));
}

void TestImapSession::stopDuringLargeMessageEndsQuickly() {
    ScriptedImapServer s;
    QVERIFY(s.start());
    s.messages << mail(1, 20 * 1024 * 1024);
    for (int n = 2; n <= 6; ++n)
        s.messages << mail(n);
    s.hook = [&](const QByteArray& tag, const QByteArray& cmd) {
        if (!cmd.startsWith("FETCH 1 "))
            return false;
        // 20 MB sent in 256 KiB chunks every 20 ms takes about 80 chunks, roughly 1.6 s.
        s.sendSlowly(s.fetchAnswer(1) + tag + " OK done\r\n", 256 * 1024, 20); // 20 MB in about 1.6 s
        return true;
    };
    auto o = session(s);
    connect(o.get(), &clsChilkatIMAP::ScrapProgress, this, [&](int p) {
        // The stop comes once progress reaches 10 percent, early in the large message.
        if (p >= 10)
            o->AbortProcess = true;
    });
    int queriesAfterStop = 0;
    connect(component_.get(), &ImapComponent::AbortCheck, this,
            [&](int*) { queriesAfterStop += o->AbortProcess; });
    o->setCurrentLocation(1);
    o->setMaxRecord(6);
    o->StartMailExtraction(QStringLiteral("INBOX"));
    QVERIFY(o->AbortProcess);
    // Prompt whatever the machine's load: the first abort query after the stop ends the reading,
    // while most of the 20 MB is still to come.
    QCOMPARE(queriesAfterStop, 1);
    QVERIFY(events_.isEmpty());
    // The abandoned fetch leaves its entry, saying so; nothing is asked for after the stop.
    const QStringList log = logEntries();
    QCOMPARE(log.size(), 1);
    QVERIFY(log[0].contains(QLatin1String("aborted")));
}

void TestImapSession::unwritableLogIsComponentFailure() {
    ScriptedImapServer s;
    QVERIFY(s.start());
    s.messages << mail(1) << mail(2);
    // The log's name is taken by a folder beside the program (a read-only program folder would only
    // send the log to the user's data folder), and in that data folder, where Windows tries next.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/Brackenloom/errorlog.txt");
    // A folder named errorlog.txt blocks the log in the program folder, and the same name in the
    // data folder blocks the fallback.
    QVERIFY(QDir(folder_->path()).mkdir(QStringLiteral("errorlog.txt")));
    QVERIFY(QFileInfo(data).isDir() || QDir().mkpath(data));
    // The scope guard removes the data-folder directory even when a check returns early.
    const auto removeData = qScopeGuard([&] { QDir().rmdir(data); });
    MessageBoxRecorder boxes;
    auto o = session(s);
    o->setCurrentLocation(1);
    o->setMaxRecord(2);
    bool raised = false;
    try {
        o->StartMailExtraction(QStringLiteral("INBOX"));
    } catch (const AppError& e) {
        raised = true;
        QCOMPARE(e.number(), ErrorNumber::ComponentFailure);
        // Also pins the numeric value of ComponentFailure.
        QCOMPARE(e.number(), -2147221404L);
        QCOMPARE(e.description(), QStringLiteral("clsChilkatIMAP component failure"));
        QCOMPARE(e.source(), QStringLiteral("Brackenloom.clsChilkatIMAP.StartMailExtraction"));
    }
    QVERIFY(raised);
    // The log failure comes after the first fetch and before its event, so no event is seen.
    QVERIFY(events_.isEmpty()); // stopped right after the first fetch, before its event
    QCOMPARE(s.fetchCount() >= 1, true);
    QVERIFY(boxes.boxes.isEmpty());
}

void TestImapSession::handlerErrorBecomesComponentFailure() {
    ScriptedImapServer s;
    QVERIFY(s.start());
    s.messages << mail(1) << mail(2) << mail(3);
    auto o = session(s);
    connect(o.get(), &clsChilkatIMAP::MailExtractListing, this,
            [](auto&&...) { throw AppError(ErrorNumber::Overflow, QStringLiteral("Overflow")); });
    o->setCurrentLocation(1);
    o->setMaxRecord(3);
    try {
        o->StartMailExtraction(QStringLiteral("INBOX"));
        QFAIL("no error raised");
    } catch (const AppError& e) {
        // The handler's Overflow comes out of StartMailExtraction as ComponentFailure.
        QCOMPARE(e.number(), ErrorNumber::ComponentFailure);
        QCOMPARE(e.description(), QStringLiteral("clsChilkatIMAP component failure"));
    }
    // One event was emitted before the error ended the reading, and its fetch was logged.
    QCOMPARE(events_.size(), 1);
    QCOMPARE(logEntries().size(), 1);
}

QTEST_GUILESS_MAIN(TestImapSession)
#include "test_imap_session.moc"
