// The session's reading when the connection or the server fails in the middle of a range: it picks
// the reading up again where that is safe, and otherwise ends it with one box that says why. A drop
// while either connection of a fetch opens is tried again the same way.
#include "DovecotServer.h"
#include "FaultProxy.h"
#include "MessageBoxRecorder.h"
#include "Platform.h"
#include "ScriptedImapServer.h"
#include "clsChilkatIMAP.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <tuple>

class TestReadingFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void faultAtTheThirdMessage_data();
    void faultAtTheThirdMessage();
    void dropWhileOpening_data();
    void dropWhileOpening();

private:
    // A session on a new component, trying again after 10, 20 and 40 ms; what it lists goes to listed_.
    std::shared_ptr<clsChilkatIMAP> session(quint16 port, bool ssl, const QString& user,
                                            const QString& password);
    // A fetch through the proxy as the window makes it: connect and count, then read on a second
    // connection.
    void fetch(FaultProxy& proxy, int timeoutMs = 30000);

    QList<int> listed_;
    DovecotServer dovecot_;
    QList<QList<qint64>> clean_; // the phase boundaries of a clean fetch, connection by connection
};

namespace {
const QString kFolder = QStringLiteral("[Gmail]/Spam"); // found by its role: the count LISTs first
} // namespace

void TestReadingFaults::faultAtTheThirdMessage_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("box"); // empty: the reading goes on to the end
    QTest::addColumn<int>("connections");
    const QString refused = QStringLiteral("[AUTHENTICATIONFAILED] no such user: **** (echoed)");
    QTest::newRow("dropped, then picked up") << "drop"
                                             << "" << 2;
    QTest::newRow("over quota")
        << "quota"
        << "Reading stopped after 2 of 5 messages: [OVERQUOTA] Account exceeded command or bandwidth limits."
        << 1;
    QTest::newRow("unavailable")
        << "unavailable"
        << "Reading stopped after 2 of 5 messages: [UNAVAILABLE] Temporary System Problem." << 1;
    QTest::newRow("mailbox replaced meanwhile")
        << "uidvalidity"
        << "Reading stopped after 2 of 5 messages: the mailbox was replaced on the server meanwhile." << 2;
    QTest::newRow("earlier message expunged meanwhile")
        << "expunged"
        << "Reading stopped after 2 of 5 messages: messages were removed from the mailbox meanwhile." << 2;
    // Refused, the server echoing the password: no further try, and the reason shows it masked.
    QTest::newRow("login refused on the first try")
        << "login"
        << "Reading stopped after 2 of 5 messages: " + refused + "." << 2;
    // While the reading's connection opens: a refusal shows its boxes at once; when every try is
    // dropped, the last one's reason shows (here the server is gone by then).
    const QString failed = QStringLiteral("|Connection failed. Check username and password.");
    QTest::newRow("login refused while opening") << "opening"
                                                 << "Invalid login.\r\r" + refused + failed << 1;
    QTest::newRow("every try dropped while opening")
        << "gone"
        << "Invalid login.\r\rThe server 127.0.0.1 refused the connection on port $PORT." + failed << 3;
}

void TestReadingFaults::faultAtTheThirdMessage() {
    QFETCH(QString, fault);
    QFETCH(QString, box);
    QFETCH(int, connections);
    QTemporaryDir folder;
    Platform::SetProgramFolder(folder.path());
    ScriptedImapServer s;
    QVERIFY(s.start());
    const QString port = QString::number(s.port());
    for (int n = 1; n <= 5; ++n)
        s.messages << "Subject: message " + QByteArray::number(n) + "\r\n\r\nbody " + QByteArray::number(n) +
                          "\r\n";
    const QByteArray password = "s3cret pass";
    s.hook = [&](const QByteArray& tag, const QByteArray& cmd) {
        const bool again = s.connections > 1;
        if (cmd.startsWith("EXAMINE")) {
            const QByteArray validity = again && fault == QLatin1String("uidvalidity") ? "2" : "1";
            s.send("* 5 EXISTS\r\n* OK [UIDVALIDITY " + validity + "] UIDs valid\r\n" + tag +
                   " OK Select done\r\n");
            return true;
        }
        if (cmd.startsWith("LOGIN") && fault == QLatin1String("gone")) {
            if (s.connections == 3)
                s.close();
            s.dropConnection();
            return true;
        }
        if (cmd.startsWith("LOGIN") && fault == QLatin1String(again ? "login" : "opening")) {
            s.send(tag + " NO [AUTHENTICATIONFAILED] no such user: " + password + " (echoed)\r\n");
            return true;
        }
        if (!cmd.startsWith("FETCH "))
            return false;
        const int n = cmd.mid(6, cmd.indexOf(' ', 6) - 6).toInt();
        const int uid = 100 + n + (again && fault == QLatin1String("expunged") ? 1 : 0);
        if (cmd.endsWith("(UID)")) {
            s.send("* " + QByteArray::number(n) + " FETCH (UID " + QByteArray::number(uid) + ")\r\n" + tag +
                   " OK\r\n");
            return true;
        }
        if (n == 3 && !again) {
            if (fault == QLatin1String("quota")) {
                s.send(tag + " NO [OVERQUOTA] Account exceeded command or bandwidth limits.\r\n");
            } else if (fault == QLatin1String("unavailable")) {
                s.send("* BYE [UNAVAILABLE] Temporary System Problem\r\n");
                QTimer::singleShot(20, &s, [&s] { s.dropConnection(); });
            } else {
                QTimer::singleShot(20, &s, [&s] { s.dropConnection(); });
            }
        }
        if (n >= 3 && !again)
            return true; // nothing more on this connection
        QByteArray a = s.fetchAnswer(n);
        a.replace(" FETCH (", " FETCH (UID " + QByteArray::number(uid) + " ");
        s.send(a + tag + " OK Fetch completed.\r\n");
        return true;
    };

    auto o = session(s.port(), false, QStringLiteral("ann@example.com"), QString::fromUtf8(password));
    o->setCurrentLocation(1);
    o->setMaxRecord(5);
    MessageBoxRecorder boxes;
    o->StartMailExtraction(QStringLiteral("INBOX"));
    Platform::SetProgramFolder({});

    QCOMPARE(s.connections, connections);
    QCOMPARE(o->ReadingStopped(), box.startsWith(QLatin1String("Reading")));
    if (box.isEmpty()) {
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.texts().join(" | ")));
        QCOMPARE(listed_, (QList<int>{1, 2, 3, 4, 5}));
    } else {
        QCOMPARE(boxes.texts(), QString(box).replace(QLatin1String("$PORT"), port).split(QLatin1Char('|')));
        QCOMPARE(listed_, (o->ReadingStopped() ? QList<int>{1, 2} : QList<int>{}));
    }
}

void TestReadingFaults::initTestCase() {
    QString error;
    QVERIFY2(dovecot_.start(&error), qPrintable(error));
    const QByteArray mail = "Subject: spam\r\n\r\nbody\r\n";
    QVERIFY2(dovecot_.append(kFolder, {mail, mail, mail, mail}, &error), qPrintable(error));
    qputenv("BRACKENLOOM_CA_FILE", dovecot_.caFile().toLocal8Bit());
    FaultProxy proxy(dovecot_.port());
    QVERIFY(proxy.start());
    fetch(proxy);
    QCOMPARE(listed_, (QList<int>{1, 2, 3, 4}));
    clean_ = proxy.boundaries();
    // Handshake, greeting, ID, login, LIST and EXAMINE on the count's; no LIST on the reading's.
    QVERIFY(clean_.size() == 2 && clean_[0].size() == 7 && clean_[1].size() >= 6);
}

std::shared_ptr<clsChilkatIMAP> TestReadingFaults::session(quint16 port, bool ssl, const QString& user,
                                                           const QString& password) {
    auto component = std::make_shared<ImapComponent>();
    component->tuning().retryDelaysMs = {10, 20, 40};
    auto o = std::make_shared<clsChilkatIMAP>();
    o->setChilkatIMAPObject(component);
    o->setSSL(ssl);
    o->setPORT(port);
    o->setIMAPServer(QStringLiteral("127.0.0.1"));
    o->setUsername(user);
    o->setPassword(password);
    listed_.clear();
    connect(o.get(), &clsChilkatIMAP::MailExtractListing, this,
            [this](auto&&... a) { listed_ << std::get<7>(std::tie(a...)); });
    return o;
}

void TestReadingFaults::fetch(FaultProxy& proxy, int timeoutMs) {
    auto o = session(proxy.port(), true, dovecot_.user(), dovecot_.password());
    ImapTuning& t = o->ChilkatIMAPObject()->tuning();
    t.connectTimeoutMs = t.idleTimeoutMs = t.noopAfterMs = timeoutMs;
    if (o->Connect()) {
        o->setCurrentLocation(1);
        o->setMaxRecord(o->GetTotalMessage(kFolder));
        o->StartMailExtraction(kFolder);
    }
}

// A reset halfway through each phase of either connection, and a silence three quarters in: one
// connection more, every message listed once, no box.
void TestReadingFaults::dropWhileOpening_data() {
    QTest::addColumn<int>("connection");
    QTest::addColumn<qint64>("afterBytes");
    QTest::addColumn<bool>("silent");
    const char* phases[] = {"handshake", "greeting", "ID", "login", "LIST", "EXAMINE"};
    for (int c = 1; c <= 2; ++c) {
        const QList<qint64>& b = clean_.value(c - 1);
        for (int i = 0; i + 1 < b.size() && i < 7 - c; ++i) {
            const char* phase = phases[c == 2 && i == 4 ? 5 : i]; // the reading's has no LIST
            QTest::addRow("%d: %s, reset halfway", c, phase) << c << (b[i] + b[i + 1]) / 2 << false;
            QTest::addRow("%d: %s, silent three quarters in", c, phase)
                << c << b[i] + 3 * (b[i + 1] - b[i]) / 4 << true;
        }
    }
}

void TestReadingFaults::dropWhileOpening() {
    QFETCH(int, connection);
    QFETCH(qint64, afterBytes);
    QFETCH(bool, silent);
    FaultProxy proxy(dovecot_.port());
    QVERIFY(proxy.start());
    proxy.rule = {silent ? FaultProxy::Fault::Cut : FaultProxy::Fault::Reset, afterBytes, connection};
    MessageBoxRecorder boxes;
    fetch(proxy, 3000);
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.texts().join(" | ")));
    QCOMPARE(listed_, (QList<int>{1, 2, 3, 4}));
    QVERIFY(proxy.struck);
    QCOMPARE(proxy.connections, 3);
}

QTEST_GUILESS_MAIN(TestReadingFaults)
#include "test_reading_faults.moc"
