// The IMAP component against a scripted server on loopback: protocol faults, time-outs, aborts,
// certificates, argument quoting and the read-ahead rules.
#include "ImapComponent.h"
#include "ImapParser.h"
#include "ScriptedImapServer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestImapComponent : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void loginArgumentsArriveIntactAndPasswordStaysSecret_data();
    void loginArgumentsArriveIntactAndPasswordStaysSecret();
    void rawCommandReturnsWholeAnswer();
    void messageCountFollowsUnsolicitedUpdates();
    void certificates();
    void stalledServerTimesOutWhileEventsRun();
    void silentGreetingTimesOutConnect();
    void droppedInTheMiddleOfALiteral();
    void garbageAndByeFailCleanly();
    void abortIsPromptAndConnectionStillWorks();
    void progressRisesToHundred();
    void readAheadKeepsOrderAndDepth();
    void readAheadSkippedAndClearedAnswersAreDropped();
    void readAheadBufferedBytesStayBounded();
    void readAheadDepthFollowsMessageSizes();
    void exceptionOutOfAWaitLeavesComponentUsable_data();
    void exceptionOutOfAWaitLeavesComponentUsable();
    void nestedLoopIsNotServerSilence();
    void silentConnectionIsProbedWithNoop_data();
    void silentConnectionIsProbedWithNoop();
    void expungeDuringReadAheadShiftsTheRest();

private:
    bool makeCertificates();
    void connectPlain(ImapComponent& c, ScriptedImapServer& s);

    QTemporaryDir dir_;
    QSslCertificate caCert_, goodCert_, otherNameCert_, selfSigned_;
    QSslKey key_;
};

static QByteArray messageOf(int n, int size) {
    QByteArray m = "Subject: message " + QByteArray::number(n) + "\r\n\r\n";
    while (m.size() < size)
        m += "line " + QByteArray::number(n) + " of the body\r\n";
    m.resize(size);
    return m;
}

bool TestImapComponent::makeCertificates() {
    // A throw-away CA, a server certificate from it for localhost, one for another name, and a
    // self-signed one that nothing trusts.
    const QString script = QStringLiteral(R"SH(
set -e
cd "$1"
EC="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
openssl req -x509 $EC -keyout ca.key -out ca.pem -days 2 -subj "/CN=Scripted Test CA" 2>/dev/null
openssl req $EC -keyout srv.key -out srv.csr -subj "/CN=localhost" 2>/dev/null
openssl req -new -key srv.key -out other.csr -subj "/CN=other.example" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > good.ext
printf 'subjectAltName=DNS:other.example\n' > other.ext
openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile good.ext -out good.pem 2>/dev/null
openssl x509 -req -in other.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile other.ext -out other.pem 2>/dev/null
openssl x509 -req -in srv.csr -signkey srv.key -days 2 -extfile good.ext -out self.pem 2>/dev/null
)SH");
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), dir_.path()});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return false;
    auto cert = [&](const char* name) {
        const auto list = QSslCertificate::fromPath(dir_.filePath(QLatin1String(name)));
        return list.isEmpty() ? QSslCertificate() : list.first();
    };
    caCert_ = cert("ca.pem");
    goodCert_ = cert("good.pem");
    otherNameCert_ = cert("other.pem");
    selfSigned_ = cert("self.pem");
    QFile k(dir_.filePath(QStringLiteral("srv.key")));
    if (!k.open(QIODevice::ReadOnly))
        return false;
    key_ = QSslKey(k.readAll(), QSsl::Ec);
    return !caCert_.isNull() && !goodCert_.isNull() && !otherNameCert_.isNull() && !selfSigned_.isNull() &&
           !key_.isNull();
}

void TestImapComponent::initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY2(makeCertificates(), "openssl could not make the test certificates");
}

void TestImapComponent::init() {
    qunsetenv("BRACKENLOOM_CA_FILE");
}

void TestImapComponent::connectPlain(ImapComponent& c, ScriptedImapServer& s) {
    c.setSsl(false);
    c.setPort(s.port());
    QCOMPARE(c.Connect(QStringLiteral("127.0.0.1")), 1);
    QCOMPARE(c.Login(QStringLiteral("u"), QStringLiteral("p")), 1);
}

void TestImapComponent::loginArgumentsArriveIntactAndPasswordStaysSecret_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QStringLiteral("demo@example.com") << QStringLiteral("hunter22");
    QTest::newRow("quotes, backslashes, spaces")
        << QStringLiteral("a \"b\"") << QStringLiteral("p\\a \"ss\" \\");
    QTest::newRow("non-ASCII") << QStringLiteral("jürgen") << QStringLiteral("pässwörd€");
    QTest::newRow("braces like a literal") << QStringLiteral("x") << QStringLiteral("{5}");
    QTest::newRow("empty password") << QStringLiteral("x") << QString();
}

void TestImapComponent::loginArgumentsArriveIntactAndPasswordStaysSecret() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    ScriptedImapServer s;
    QVERIFY(s.start());
    QByteArray gotUser, gotPassword;
    s.hook = [&](const QByteArray& tag, const QByteArray& cmd) {
        if (!cmd.startsWith("LOGIN "))
            return false;
        qsizetype pos = 6;
        gotUser = Imap::parseValue(cmd, pos).data;
        Imap::skipSpaces(cmd, pos);
        gotPassword = Imap::parseValue(cmd, pos).data;
        // A careless server that echoes the password back.
        s.send(tag + " NO [AUTHENTICATIONFAILED] wrong password: " + gotPassword + " (echoed)\r\n");
        return true;
    };
    ImapComponent c;
    c.setPort(s.port());
    QCOMPARE(c.Connect(QStringLiteral("127.0.0.1")), 1);
    QCOMPARE(c.Login(user, password), 0);
    QCOMPARE(QString::fromUtf8(gotUser), user);
    QCOMPARE(QString::fromUtf8(gotPassword), password);
    QVERIFY(c.LastErrorText().contains(QLatin1String("AUTHENTICATIONFAILED")));
    if (!password.isEmpty())
        QVERIFY2(!c.LastErrorText().contains(password), qPrintable(c.LastErrorText()));
    QCOMPARE(s.commands.size(), 1); // one LOGIN, no second attempt
}

void TestImapComponent::rawCommandReturnsWholeAnswer() {
    ScriptedImapServer s;
    QVERIFY(s.start());
    ImapComponent c;
    connectPlain(c, s);
    const QString answer = c.SendRawCommand(QStringLiteral("ID (\"GUID\" \"1\")"));
    QVERIFY(answer.contains(QLatin1String("* ID (\"name\" \"scripted\")")));
    QVERIFY(answer.contains(QLatin1String(" OK ID completed.")));
    QCOMPARE(s.commands.last(), QByteArray("ID (\"GUID\" \"1\")"));
    // A line break would smuggle a second command in: refused without sending anything.
    QVERIFY(c.SendRawCommand(QStringLiteral("NOOP\r\nA9 DELETE INBOX")).isEmpty());
    QCOMPARE(s.commands.size(), 2);
    // A server that closes instead of answering gives an empty text.
    s.hook = [&](const QByteArray&, const QByteArray& cmd) {
        if (cmd.startsWith("ID"))
            s.dropConnection();
        return cmd.startsWith("ID");
    };
    QVERIFY(c.SendRawCommand(QStringLiteral("ID (\"GUID\" \"1\")")).isEmpty());
    QVERIFY(c.LastErrorText().contains(QLatin1String("connection lost")));
}

void TestImapComponent::messageCountFollowsUnsolicitedUpdates() {
    ScriptedImapServer s;
    QVERIFY(s.start());
    s.messages = {messageOf(1, 100), messageOf(2, 100), messageOf(3, 100)};
    s.hook = [&](const QByteArray& tag, const QByteArray& cmd) {
        if (cmd == "NOOP") {
            s.send("* 2 EXPUNGE\r\n* OK [ALERT] maintenance soon\r\n* 1 EXPUNGE\r\n* 4 EXISTS\r\n" + tag +
                   " OK\r\n");
            return true;
        }
        if (cmd.startsWith("FETCH 1 ")) {
            // Unsolicited news around the message itself.
            s.send("* 1 FETCH (FLAGS (\\Recent))\r\n* 5 EXISTS\r\n" + s.fetchAnswer(1) +
                   "* 3 FETCH (FLAGS (\\Flagged))\r\n" + tag + " OK done\r\n");
            return true;
        }
        return false;
    };
    ImapComponent c;
    connectPlain(c, s);
    QCOMPARE(c.SelectMailbox(QStringLiteral("INBOX")), 1);
    QCOMPARE(c.NumMessages(), 3);
    QVERIFY(!c.SendRawCommand(QStringLiteral("NOOP")).isEmpty());
    QCOMPARE(c.NumMessages(), 4); // 3 - 2 + (EXISTS 4)
    QByteArray raw;
    QVERIFY(c.FetchRaw(1, false, &raw));
    QCOMPARE(raw, s.messages[0]);
    QCOMPARE(c.NumMessages(), 5);
    // The mailbox name goes quoted, in modified UTF-7 outside ASCII.
    QCOMPARE(c.SelectMailbox(QStringLiteral("[Gmail]/Entwürfe")), 1);
    QCOMPARE(s.commands.last(), QByteArray("EXAMINE \"[Gmail]/Entw&APw-rfe\""));
}

void TestImapComponent::certificates() {
    const QString caPath = dir_.filePath(QStringLiteral("ca.pem"));
    struct Case {
        const char* name;
        QSslCertificate cert;
        bool trustCa;
        bool ok;
        const char* reason; // part of the last-error text when refused
    };
    const QList<Case> cases{
        {"trusted and matching", goodCert_, true, true, ""},
        {"unknown CA", goodCert_, false, false, "certificate"},
        {"self-signed", selfSigned_, true, false, "certificate"},
        {"other host name", otherNameCert_, true, false, "host name"},
    };
    for (const Case& k : cases) {
        ScriptedImapServer s;
        QVERIFY(s.startTls(k.cert, key_));
        if (k.trustCa)
            qputenv("BRACKENLOOM_CA_FILE", caPath.toLocal8Bit());
        else
            qunsetenv("BRACKENLOOM_CA_FILE");
        ImapComponent c;
        c.setSsl(true);
        c.setPort(s.port());
        const int result = c.Connect(QStringLiteral("localhost"));
        QVERIFY2((result == 1) == k.ok, k.name);
        if (k.ok) {
            QCOMPARE(c.Login(QStringLiteral("u"), QStringLiteral("p")), 1);
        } else {
            QVERIFY2(c.LastErrorText().contains(QLatin1String(k.reason), Qt::CaseInsensitive),
                     qPrintable(QLatin1String(k.name) + QLatin1String(": ") + c.LastErrorText()));
            QVERIFY(s.commands.isEmpty()); // nothing was said over the refused connection
        }
    }
}

void TestImapComponent::stalledServerTimesOutWhileEventsRun() {
    ScriptedImapServer s;
    QVERIFY(s.start());
    s.messages = {messageOf(1, 100)};
    s.hook = [](const QByteArray&, const QByteArray& cmd) { return cmd.startsWith("FETCH"); }; // silence
    ImapComponent c;
    connectPlain(c, s);
    c.tuning().idleTimeoutMs = 400;
    int ticks = 0;
    QTimer window;
    connect(&window, &QTimer::timeout, [&] { ++ticks; });
    window.start(20);
    int queries = 0;
    connect(&c, &ImapComponent::AbortCheck, [&](int*) { ++queries; });
    QElapsedTimer t;
    t.start();
    QByteArray raw;
    QVERIFY(!c.FetchRaw(1, false, &raw));
    const qint64 ms = t.elapsed();
    // Not before the time-out; the upper bound only tells it from the default minute of silence.
    QVERIFY2(ms >= 380 && ms < 30000, qPrintable(QString::number(ms)));
    QVERIFY(c.LastErrorText().contains(QLatin1String("timed out")));
    QVERIFY2(ticks >= 10, "the window's timer did not run while the component waited");
    QVERIFY(queries >= 10);
    QVERIFY(!c.isConnected()); // the connection is reset, not left half-read
}

void TestImapComponent::silentGreetingTimesOutConnect() {
    ScriptedImapServer s;
    s.greeting.clear();
    QVERIFY(s.start());
    ImapComponent c;
    c.setPort(s.port());
    c.tuning().connectTimeoutMs = 300;
    QElapsedTimer t;
    t.start();
    QCOMPARE(c.Connect(QStringLiteral("127.0.0.1")), 0);
    QVERIFY(t.elapsed() < 15000); // the set time-out, not the default 30 s
    QVERIFY(c.LastErrorText().contains(QLatin1String("timed out")));
    // And a refused port fails at once with the reason.
    ScriptedImapServer gone;
    QVERIFY(gone.start());
    const quint16 port = gone.port();
    gone.close();
    c.setPort(port);
    QCOMPARE(c.Connect(QStringLiteral("127.0.0.1")), 0);
    QVERIFY2(c.LastErrorText().contains(QLatin1String("refused"), Qt::CaseInsensitive),
             qPrintable(c.LastErrorText()));
}

void TestImapComponent::droppedInTheMiddleOfALiteral() {
    ScriptedImapServer s;
    QVERIFY(s.start());
    s.messages = {messageOf(1, 200000)};
    s.hook = [&](const QByteArray&, const QByteArray& cmd) {
        if (!cmd.startsWith("FETCH"))
            return false;
        s.send(s.fetchAnswer(1).left(100000));
        QTimer::singleShot(50, &s, [&] { s.dropConnection(); });
        return true;
    };
    ImapComponent c;
    connectPlain(c, s);
    QByteArray raw;
    QVERIFY(!c.FetchRaw(1, false, &raw));
    QVERIFY(raw.isEmpty());
    QVERIFY2(c.LastErrorText().contains(QLatin1String("connection lost")), qPrintable(c.LastErrorText()));
    QVERIFY(!c.FetchRaw(1, false, &raw)); // and later calls fail plainly
    QVERIFY(c.LastErrorText().contains(QLatin1String("not connected")));
}

void TestImapComponent::garbageAndByeFailCleanly() {
    const QList<QByteArray> answers{
        "* 1 FETCH (BODY[] {99999999999}\r\n",        // absurd literal
        "* 1 FETCH (BODY[] \"unterminated)\r\n",      // broken quoted string
        "* 1 FETCH " + QByteArray(200, '(') + "\r\n", // nesting bomb
        "* BYE server shutting down\r\n",             // goodbye, then the line closes
    };
    for (const QByteArray& a : answers) {
        ScriptedImapServer s;
        QVERIFY(s.start());
        s.hook = [&](const QByteArray&, const QByteArray& cmd) {
            if (!cmd.startsWith("FETCH"))
                return false;
            s.send(a);
            if (a.startsWith("* BYE"))
                QTimer::singleShot(20, &s, [&] { s.dropConnection(); });
            return true;
        };
        ImapComponent c;
        connectPlain(c, s);
        c.tuning().idleTimeoutMs = 60000;
        QElapsedTimer t;
        t.start();
        QByteArray raw;
        QVERIFY(!c.FetchRaw(1, false, &raw));
        QVERIFY2(t.elapsed() < 30000, a.constData()); // a protocol error, not a time-out
        QVERIFY(!c.LastErrorText().isEmpty());
        if (a.startsWith("* BYE"))
            QVERIFY(c.LastErrorText().contains(QLatin1String("server shutting down")));
    }
}

void TestImapComponent::abortIsPromptAndConnectionStillWorks() {
    ScriptedImapServer s;
    QVERIFY(s.start());
    s.messages = {messageOf(1, 3000000), messageOf(2, 1000)};
    s.hook = [&](const QByteArray& tag, const QByteArray& cmd) {
        if (cmd.startsWith("FETCH 1 ")) {
            s.sendSlowly(s.fetchAnswer(1) + tag + " OK done\r\n", 100000, 10); // about 0.3 s
            return true;
        }
        if (cmd.startsWith("FETCH 2 ")) { // answered in turn, after the slow one
            QTimer::singleShot(600, &s, [&s, tag] { s.send(s.fetchAnswer(2) + tag + " OK done\r\n"); });
            return true;
        }
        return false;
    };
    ImapComponent c;
    connectPlain(c, s);
    bool stop = false;
    int queriesAfterStop = 0;
    connect(&c, &ImapComponent::PercentDone, [&](int p) {
        if (p >= 10)
            stop = true;
    });
    connect(&c, &ImapComponent::AbortCheck, [&](int* a) {
        queriesAfterStop += stop;
        *a = stop ? -1 : 0;
    });
    QByteArray raw;
    QVERIFY(!c.FetchRaw(1, false, &raw));
    QVERIFY(stop);
    // Prompt whatever the machine's load: the first query that sees the stop ends the fetch, while
    // the rest of the message is still coming.
    QCOMPARE(queriesAfterStop, 1);
    QVERIFY(c.LastErrorText().contains(QLatin1String("aborted")));
    // The abandoned answer is still coming; the next fetch gets its own message, not that one.
    stop = false;
    QVERIFY(c.FetchRaw(2, false, &raw));
    QCOMPARE(raw, s.messages[1]);
    QVERIFY(c.isConnected());
}

void TestImapComponent::progressRisesToHundred() {
    ScriptedImapServer s;
    QVERIFY(s.start());
    s.messages = {messageOf(1, 1000000)};
    s.hook = [&](const QByteArray& tag, const QByteArray& cmd) {
        if (!cmd.startsWith("FETCH 1 "))
            return false;
        s.sendSlowly(s.fetchAnswer(1) + tag + " OK done\r\n", 100000, 5);
        return true;
    };
    ImapComponent c;
    connectPlain(c, s);
    QList<int> seen;
    connect(&c, &ImapComponent::PercentDone, [&](int p) { seen << p; });
    QByteArray raw;
    QVERIFY(c.FetchRaw(1, false, &raw));
    QCOMPARE(raw.size(), 1000000);
    QVERIFY2(seen.size() >= 3, "progress came only at the end");
    QCOMPARE(seen.last(), 100);
    for (qsizetype i = 1; i < seen.size(); ++i)
        QVERIFY(seen[i] > seen[i - 1] && seen[i] >= 0 && seen[i] <= 100);
}

void TestImapComponent::readAheadKeepsOrderAndDepth() {
    ScriptedImapServer s;
    QVERIFY(s.start());
    for (int n = 1; n <= 12; ++n)
        s.messages << messageOf(n, 500 + n * 37);
    s.answerDelayMs = 5;
    ImapComponent c;
    connectPlain(c, s);
    c.tuning().depth = 4;
    c.setReadAhead(1, 12);
    for (int n = 1; n <= 12; ++n) {
        QByteArray raw;
        QVERIFY(c.FetchRaw(n, false, &raw));
        QCOMPARE(raw, s.messages[n - 1]);
    }
    c.clearReadAhead();
    // One request per message, in order, never more than the depth at once, and more than one.
    QList<QByteArray> fetches;
    for (const QByteArray& cmd : s.commands)
        if (cmd.startsWith("FETCH "))
            fetches << cmd;
    QCOMPARE(fetches.size(), 12);
    for (int n = 1; n <= 12; ++n)
        QCOMPARE(fetches[n - 1], "FETCH " + QByteArray::number(n) + " (UID BODY.PEEK[] INTERNALDATE)");
    QVERIFY(s.maxOutstandingFetches <= 4);
    QVERIFY(s.maxOutstandingFetches >= 2);
}

void TestImapComponent::readAheadSkippedAndClearedAnswersAreDropped() {
    ScriptedImapServer s;
    QVERIFY(s.start());
    for (int n = 1; n <= 10; ++n)
        s.messages << messageOf(n, 20000);
    ImapComponent c;
    connectPlain(c, s);
    c.tuning().depth = 5;
    c.setReadAhead(1, 10);
    QByteArray raw;
    QVERIFY(c.FetchRaw(1, false, &raw));
    QVERIFY(c.FetchRaw(4, false, &raw)); // 2 and 3 were read ahead and are skipped over
    QCOMPARE(raw, s.messages[3]);
    c.clearReadAhead(); // a stop: 5.. are in flight and dropped undecoded
    const int sent = s.fetchCount();
    QVERIFY(sent > 4);
    // The connection answers the next command correctly after the dropped answers.
    QVERIFY(c.FetchRaw(2, false, &raw));
    QCOMPARE(raw, s.messages[1]);
    QCOMPARE(s.fetchCount(), sent + 1);
    QVERIFY(c.SendRawCommand(QStringLiteral("NOOP")).contains(QLatin1String("OK")));
}

void TestImapComponent::readAheadBufferedBytesStayBounded() {
    ScriptedImapServer s;
    QVERIFY(s.start());
    for (int n = 1; n <= 30; ++n)
        s.messages << messageOf(n, 300000);
    ImapComponent c;
    connectPlain(c, s);
    const qint64 limit = 600000;
    c.tuning().depth = 16;
    c.tuning().bufferLimit = limit;
    c.tuning().stats = {};
    c.setReadAhead(1, 30);
    for (int n = 1; n <= 30; ++n) {
        QByteArray raw;
        QVERIFY(c.FetchRaw(n, false, &raw));
        QCOMPARE(raw, s.messages[n - 1]);
        // The window is slow with each message: the server has time to push everything it may.
        QTest::qWait(5);
    }
    QVERIFY2(c.tuning().stats.peakBuffered <= limit + 2 * 64 * 1024,
             qPrintable(QString::number(c.tuning().stats.peakBuffered)));
    QVERIFY(c.tuning().stats.peakBuffered > 0); // read-ahead did hold answers
    QCOMPARE(c.tuning().stats.fetchesSent, 30);
}

// Without a depth set, the requests kept ahead follow the bytes they are expected to bring: many
// for small messages (a slow link needs them to stay busy), few for large ones.
void TestImapComponent::readAheadDepthFollowsMessageSizes() {
    for (const bool small : {true, false}) {
        ScriptedImapServer s;
        QVERIFY(s.start());
        const int count = small ? 60 : 30;
        for (int n = 1; n <= count; ++n)
            s.messages << messageOf(n, small ? 600 : 20000);
        s.answerDelayMs = 2;
        ImapComponent c;
        connectPlain(c, s);
        if (!small)
            c.tuning().inFlightBytes = 100000;
        c.setReadAhead(1, count);
        for (int n = 1; n <= count; ++n) {
            QByteArray raw;
            QVERIFY(c.FetchRaw(n, false, &raw));
            QCOMPARE(raw, s.messages[n - 1]);
        }
        c.clearReadAhead();
        QCOMPARE(s.fetchCount(), count);
        if (small) // the former fixed depth of 8 would stop here
            QVERIFY2(s.maxOutstandingFetches > 16, qPrintable(QString::number(s.maxOutstandingFetches)));
        else // 100 KB of 20 KB messages: five ahead and the one waited for (before the estimate settles, 3)
            QVERIFY2(s.maxOutstandingFetches <= 6, qPrintable(QString::number(s.maxOutstandingFetches)));
    }
}

// Whatever throws out of a wait (a handler of the component's events, memory running out while a
// literal grows), the component is not left busy: it connects again and the next fetch works.
void TestImapComponent::exceptionOutOfAWaitLeavesComponentUsable_data() {
    QTest::addColumn<QString>("during");
    QTest::newRow("connect") << QStringLiteral("connect");
    QTest::newRow("raw command") << QStringLiteral("command");
    QTest::newRow("fetch, abort query") << QStringLiteral("fetch");
    QTest::newRow("fetch, progress report") << QStringLiteral("progress");
}

void TestImapComponent::exceptionOutOfAWaitLeavesComponentUsable() {
    QFETCH(QString, during);
    struct HandlerFailed {};
    ScriptedImapServer s;
    QVERIFY(s.start());
    s.messages = {messageOf(1, 300000), messageOf(2, 1000)};
    s.hook = [&](const QByteArray& tag, const QByteArray& cmd) {
        if (!cmd.startsWith("FETCH 1 "))
            return false;
        s.sendSlowly(s.fetchAnswer(1) + tag + " OK done\r\n", 50000, 5); // progress comes in steps
        return true;
    };
    ImapComponent c;
    c.setSsl(false);
    c.setPort(s.port());
    bool armed = false;
    auto trip = [&] {
        if (armed) {
            armed = false;
            throw HandlerFailed{};
        }
    };
    connect(&c, &ImapComponent::AbortCheck, [&](int*) {
        if (during != QLatin1String("progress"))
            trip();
    });
    connect(&c, &ImapComponent::PercentDone, [&](int p) {
        if (during == QLatin1String("progress") && p > 0 && p < 100)
            trip();
    });
    if (during == QLatin1String("connect")) {
        armed = true;
        QVERIFY_THROWS_EXCEPTION(HandlerFailed, c.Connect(QStringLiteral("127.0.0.1")));
    } else {
        connectPlain(c, s);
        armed = true;
        if (during == QLatin1String("command")) {
            QVERIFY_THROWS_EXCEPTION(HandlerFailed, c.SendRawCommand(QStringLiteral("NOOP")));
        } else {
            QByteArray raw;
            QVERIFY_THROWS_EXCEPTION(HandlerFailed, c.FetchRaw(1, false, &raw));
        }
    }
    QVERIFY(!armed);
    connectPlain(c, s);
    QByteArray raw;
    QVERIFY2(c.FetchRaw(2, false, &raw), qPrintable(c.LastErrorText()));
    QCOMPARE(raw, s.messages[1]);
}

// A message box opened while the component waits runs a nested event loop. The answer that arrives
// meanwhile is read when the box closes, however long it stayed open: that time is not silence.
void TestImapComponent::nestedLoopIsNotServerSilence() {
    ScriptedImapServer s;
    QVERIFY(s.start());
    s.messages = {messageOf(1, 2000)};
    s.hook = [&](const QByteArray& tag, const QByteArray& cmd) {
        if (!cmd.startsWith("FETCH"))
            return false;
        QTimer::singleShot(150, &s, [&s, tag] { s.send(s.fetchAnswer(1) + tag + " OK done\r\n"); });
        return true;
    };
    ImapComponent c;
    connectPlain(c, s);
    c.tuning().idleTimeoutMs = 300;
    int boxes = 0;
    for (const bool atAbortQuery : {true, false}) {
        auto box = [&] {
            ++boxes;
            QEventLoop loop; // open for twice the time-out
            QTimer::singleShot(600, &loop, &QEventLoop::quit);
            loop.exec();
        };
        QMetaObject::Connection hook;
        if (atAbortQuery) { // opened from a click handled at the abort query's yield
            hook = connect(&c, &ImapComponent::AbortCheck, [&, box](int*) {
                disconnect(hook);
                box();
            });
        } else { // opened by a timer inside the component's own loop
            QTimer::singleShot(20, box);
        }
        const int before = boxes;
        QByteArray raw;
        QVERIFY2(c.FetchRaw(1, false, &raw), qPrintable(c.LastErrorText()));
        QCOMPARE(raw, s.messages[0]);
        QCOMPARE(boxes, before + 1);
    }
}

// A FETCH that stays unanswered is not waited out for the whole time-out: a NOOP goes out, and when
// that too stays unanswered the connection counts as lost. A server that answers the NOOP is only slow.
void TestImapComponent::silentConnectionIsProbedWithNoop_data() {
    QTest::addColumn<bool>("answers");
    QTest::newRow("slow server answers the NOOP") << true;
    QTest::newRow("dead connection") << false;
}

void TestImapComponent::silentConnectionIsProbedWithNoop() {
    QFETCH(bool, answers);
    ScriptedImapServer s;
    QVERIFY(s.start());
    s.messages = {messageOf(1, 1000)};
    QByteArray fetchTag;
    s.hook = [&](const QByteArray& tag, const QByteArray& cmd) {
        if (cmd.startsWith("FETCH")) {
            fetchTag = tag; // and silence
            return true;
        }
        if (cmd != "NOOP")
            return false;
        if (answers) {
            s.send(tag + " OK NOOP completed\r\n");
            QTimer::singleShot(100, &s, [&] { s.send(s.fetchAnswer(1) + fetchTag + " OK done\r\n"); });
        }
        return true;
    };
    ImapComponent c;
    connectPlain(c, s);
    c.tuning().noopAfterMs = 1000; // roomy, so a loaded machine's own pauses are not taken for silence
    c.tuning().noopAnswerMs = 2000;
    QElapsedTimer t;
    t.start();
    QByteArray raw;
    QCOMPARE(c.FetchRaw(1, false, &raw), answers);
    QVERIFY(s.commands.contains("NOOP"));
    QCOMPARE(c.ConnectionLost(), !answers);
    if (answers) {
        QCOMPARE(raw, s.messages[0]);
    } else {
        QVERIFY2(c.LastErrorText().contains(QLatin1String("timed out")), qPrintable(c.LastErrorText()));
        QVERIFY(t.elapsed() < c.tuning().idleTimeoutMs / 2); // long before the time-out itself
    }
}

// Another client expunges message 2 while messages are read ahead: every later message moves down
// one number on the server. Asked by the numbers they had, the messages still come each once, in
// order; message 2 itself, not read yet, is reported as gone.
void TestImapComponent::expungeDuringReadAheadShiftsTheRest() {
    for (const int expungedAfter : {1, 3}) { // right after message 1, or with 2 already read
        ScriptedImapServer s;
        QVERIFY(s.start());
        for (int n = 1; n <= 12; ++n)
            s.messages << messageOf(n, 3000 + n);
        QList<QByteArray> mailbox = s.messages; // the server's view: numbers follow this list
        s.hook = [&](const QByteArray& tag, const QByteArray& cmd) {
            if (!cmd.startsWith("FETCH "))
                return false;
            const int n = cmd.mid(6, cmd.indexOf(' ', 6) - 6).toInt();
            if (n < 1 || n > mailbox.size()) {
                s.send(tag + " BAD no such message\r\n");
                return true;
            }
            const QByteArray& m = mailbox[n - 1];
            s.send("* " + QByteArray::number(n) + " FETCH (BODY[] {" + QByteArray::number(m.size()) +
                   "}\r\n" + m + ")\r\n" + tag + " OK done\r\n");
            if (m == s.messages[expungedAfter - 1]) {
                mailbox.removeAt(1);
                s.send("* 2 EXPUNGE\r\n");
            }
            return true;
        };
        ImapComponent c;
        connectPlain(c, s);
        c.tuning().depth = 5;
        c.setReadAhead(1, 12);
        QList<int> got;
        for (int n = 1; n <= 12; ++n) {
            QByteArray raw;
            if (!c.FetchRaw(n, false, &raw)) {
                QVERIFY2(n == 2 && expungedAfter < 2, qPrintable(c.LastErrorText()));
                QVERIFY(c.LastErrorText().contains(QLatin1String("removed")));
                continue;
            }
            got << s.messages.indexOf(raw) + 1;
        }
        c.clearReadAhead();
        QList<int> expected{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        if (expungedAfter < 2)
            expected.removeAt(1);
        QCOMPARE(got, expected);
    }
}

QTEST_GUILESS_MAIN(TestImapComponent)
#include "test_imap_component.moc"
