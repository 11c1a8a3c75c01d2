// The session's reading when the connection or the server fails in the middle of a range: it picks
// the reading up again where that is safe, and otherwise ends it with one box that says why.
#include "MessageBoxRecorder.h"
#include "Platform.h"
#include "ScriptedImapServer.h"
#include "clsChilkatIMAP.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestReadingFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void faultAtTheThirdMessage_data();
    void faultAtTheThirdMessage();
};

void TestReadingFaults::faultAtTheThirdMessage_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("box"); // empty: the reading goes on to the end
    QTest::addColumn<int>("connections");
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
    // Every try refused, the server echoing the password: the reason shows it masked.
    QTest::newRow("login refused on every try") << "login"
                                                << "Reading stopped after 2 of 5 messages: "
                                                   "[AUTHENTICATIONFAILED] no such user: **** (echoed)."
                                                << 4;
}

void TestReadingFaults::faultAtTheThirdMessage() {
    QFETCH(QString, fault);
    QFETCH(QString, box);
    QFETCH(int, connections);
    QTemporaryDir folder;
    Platform::SetProgramFolder(folder.path());
    ScriptedImapServer s;
    QVERIFY(s.start());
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
        if (cmd.startsWith("LOGIN") && again && fault == QLatin1String("login")) {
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

    auto component = std::make_shared<ImapComponent>();
    component->tuning().retryDelaysMs = {10, 20, 40};
    auto o = std::make_shared<clsChilkatIMAP>();
    o->setChilkatIMAPObject(component);
    o->setSSL(false);
    o->setPORT(s.port());
    o->setIMAPServer(QStringLiteral("127.0.0.1"));
    o->setUsername(QStringLiteral("ann@example.com"));
    o->setPassword(QString::fromUtf8(password));
    QList<int> listed;
    connect(o.get(), &clsChilkatIMAP::MailExtractListing, this,
            [&](const QString&, const QString&, const QString&, const QString&, const QString&,
                const QString&, const QString&, int uID) { listed << uID; });
    o->setCurrentLocation(1);
    o->setMaxRecord(5);
    MessageBoxRecorder boxes;
    o->StartMailExtraction(QStringLiteral("INBOX"));
    Platform::SetProgramFolder({});

    QCOMPARE(s.connections, connections);
    QCOMPARE(o->ReadingStopped(), !box.isEmpty());
    if (box.isEmpty()) {
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.texts().join(" | ")));
        QCOMPARE(listed, (QList<int>{1, 2, 3, 4, 5}));
    } else {
        QCOMPARE(boxes.texts(), QStringList{box});
        QCOMPARE(listed, (QList<int>{1, 2}));
    }
}

QTEST_GUILESS_MAIN(TestReadingFaults)
#include "test_reading_faults.moc"
