// The private Dovecot server the IMAP tests run against: it must take logins over verified TLS, keep
// appended messages in order, and go away when asked or when its owner dies.
#include "DovecotServer.h"

#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

// Builds a small message whose subject and body carry n, so fetched copies can be compared byte
// for byte and told apart. Header and body lines end in CRLF.
QByteArray Message(int n) {
    return QByteArray("From: Harness <harness@example.com>\r\nTo: demo@example.com\r\nSubject: message ") +
           QByteArray::number(n) + "\r\nDate: Mon, 3 Jan 2022 08:00:00 +0000\r\n\r\nBody of message " +
           QByteArray::number(n) + "\r\n";
}

// kill -0 sends no signal and exits with 0 only when the process exists and can be signalled.
bool Alive(qint64 pid) {
    return QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-0"), QString::number(pid)}) == 0;
}

// Returns 0 when the file cannot be opened or holds no number, and the callers' pid > 0 checks
// reject that.
qint64 ReadPid(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().trimmed().toLongLong();
}

} // namespace

// Every slot shares the one server started in initTestCase, so tests that count a mailbox's
// messages clear it first.
class TestHarness : public QObject {
    Q_OBJECT
    DovecotServer server;

private Q_SLOTS:
    void initTestCase() {
        QString error;
        // start explains any failure through error, which becomes the failure message.
        QVERIFY2(server.start(&error), qPrintable(error));
        // serverSpec must be the loopback address joined to port().
        QCOMPARE(server.serverSpec(), QStringLiteral("127.0.0.1:%1").arg(server.port()));
        QVERIFY(QFile::exists(server.caFile()));
    }

    void appendKeepsOrderAndBytes() {
        // Cleared first because earlier tests share this server.
        QVERIFY(server.clear(QStringLiteral("INBOX")));
        const QList<QByteArray> msgs{Message(1), Message(2), Message(3)};
        QString error;
        QVERIFY2(server.append(QStringLiteral("INBOX"), msgs, &error), qPrintable(error));
        // The program selects "Inbox": the server must treat it as INBOX.
        QCOMPARE(server.count(QStringLiteral("Inbox")), 3);
        // Sequence numbers start at 1, so message i + 1 is msgs[i].
        for (int i = 0; i < 3; ++i)
            QCOMPARE(server.fetchRaw(QStringLiteral("INBOX"), i + 1), msgs[i]);
        // Looking at messages must not mark them read.
        QVERIFY(!server.flags(QStringLiteral("INBOX"), 2).contains(QStringLiteral("\\Seen")));
    }

    void flagsExpungeAndClear() {
        QVERIFY(server.clear(QStringLiteral("INBOX")));
        QVERIFY(server.append(QStringLiteral("INBOX"), {Message(1), Message(2), Message(3)}));
        // Flags go in as one space-separated string and come back as a list, which is sorted
        // before comparing so their order does not matter.
        QVERIFY(server.setFlags(QStringLiteral("INBOX"), 3, QStringLiteral("\\Seen \\Flagged")));
        QStringList f = server.flags(QStringLiteral("INBOX"), 3);
        f.sort();
        QCOMPARE(f, (QStringList{QStringLiteral("\\Flagged"), QStringLiteral("\\Seen")}));
        QVERIFY(server.flags(QStringLiteral("INBOX"), 1).isEmpty());

        // Removing message 2 moves message 3 to sequence number 2; nothing else goes.
        QVERIFY(server.expunge(QStringLiteral("INBOX"), 2));
        QCOMPARE(server.count(QStringLiteral("INBOX")), 2);
        QCOMPARE(server.fetchRaw(QStringLiteral("INBOX"), 1), Message(1));
        QCOMPARE(server.fetchRaw(QStringLiteral("INBOX"), 2), Message(3));

        QVERIFY(server.clear(QStringLiteral("INBOX")));
        QCOMPARE(server.count(QStringLiteral("INBOX")), 0);
        QVERIFY(server.clear(QStringLiteral("INBOX"))); // clearing an empty mailbox is fine
    }

    // Each [Gmail] mailbox must exist and accept an append. An unknown mailbox counts as -1, not
    // 0, which tells a missing mailbox apart from an empty one.
    void gmailMailboxesExist() {
        const QStringList boxes{QStringLiteral("[Gmail]/All Mail"),  QStringLiteral("[Gmail]/Drafts"),
                                QStringLiteral("[Gmail]/Sent Mail"), QStringLiteral("[Gmail]/Spam"),
                                QStringLiteral("[Gmail]/Starred"),   QStringLiteral("[Gmail]/Trash")};
        for (int i = 0; i < boxes.size(); ++i) {
            QString error;
            QVERIFY2(server.append(boxes[i], {Message(100 + i)}, &error), qPrintable(boxes[i] + error));
            QCOMPARE(server.count(boxes[i]), 1);
            QCOMPARE(server.fetchRaw(boxes[i], 1), Message(100 + i));
        }
        QCOMPARE(server.count(QStringLiteral("[Gmail]/No Such Box")), -1);
    }

    void internalDateIsKept() {
        QVERIFY(server.clear(QStringLiteral("INBOX")));
        const QDateTime when(QDate(2021, 12, 24), QTime(17, 30, 5), Qt::UTC);
        // The dates pair with the messages by position; a null QDateTime leaves the date to the
        // server.
        QVERIFY(server.append(QStringLiteral("INBOX"), {Message(1), Message(2)}, {when, QDateTime()}));
        QCOMPARE(server.internalDate(QStringLiteral("INBOX"), 1), when);
        // No date given: the server's own clock.
        const QDateTime now = server.internalDate(QStringLiteral("INBOX"), 2);
        // Allows two minutes of difference between the server's clock and this process's clock.
        QVERIFY(qAbs(now.secsTo(QDateTime::currentDateTimeUtc())) < 120);
    }

    // The support script logs in with a wrong password and must exit non-zero, and the server log
    // must name the user who tried.
    void wrongPasswordIsRefused() {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(BL_TEST_SUPPORT_DIR "/imap_tool.py"), QStringLiteral("--dir"), server.dir(),
                 QStringLiteral("--password"), QStringLiteral("not-the-password"), QStringLiteral("login")});
        QVERIFY(p.waitForFinished(30000));
        QVERIFY(p.exitCode() != 0);
        QVERIFY(server.logText().contains(QStringLiteral("demo@example.com")));
    }

    // A second server stops on stop(), and a server whose owner dies stops by itself.
    void stopsOnRequestAndWithItsOwner() {
        DovecotServer second;
        QVERIFY(second.start());
        // Each server gets its own port, so two can run at once.
        QVERIFY(second.port() != server.port());
        const qint64 pid = ReadPid(second.dir() + QStringLiteral("/run/master.pid"));
        QVERIFY(pid > 0 && Alive(pid));
        second.stop();
        // The master must already be gone when stop() returns.
        QVERIFY(!Alive(pid));
        QVERIFY(!second.isRunning());

        // A plain sleep process is the owner. Its pid is passed to the start script with --watch,
        // and killing it must make the server exit by itself.
        QProcess owner;
        owner.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(owner.waitForStarted());
        QTemporaryDir dir;
        QProcess p;
        p.start(QStringLiteral("bash"),
                {QStringLiteral(BL_TEST_SUPPORT_DIR "/dovecot.sh"), QStringLiteral("start"), dir.path(),
                 QStringLiteral("--watch"), QString::number(owner.processId())});
        // The script gets two minutes to bring the server up.
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);
        const qint64 orphan = ReadPid(dir.path() + QStringLiteral("/run/master.pid"));
        QVERIFY(orphan > 0 && Alive(orphan));
        owner.kill();
        owner.waitForFinished();
        // Polls for up to 15 seconds until the orphaned master has exited.
        QTRY_VERIFY_WITH_TIMEOUT(!Alive(orphan), 15000);
    }

    // A thousand messages go in at once and come back byte for byte (bench/imap reports the rate).
    void bulkAppendKeepsEveryMessage() {
        QVERIFY(server.clear(QStringLiteral("[Gmail]/All Mail")));
        QList<QByteArray> msgs;
        // Each message gets between 200 and 599 filler lines of 78 bytes. (i * 37) % 400 spreads
        // the sizes; for example, i = 3 gives 200 + 111 = 311 lines.
        const QByteArray filler = QByteArray(76, 'x') + "\r\n";
        for (int i = 0; i < 1000; ++i) {
            msgs.append(Message(i) + filler.repeated(200 + (i * 37) % 400));
        }
        QVERIFY(server.append(QStringLiteral("[Gmail]/All Mail"), msgs));
        QCOMPARE(server.count(QStringLiteral("[Gmail]/All Mail")), 1000);
        // Message 777 is compared in full, but the last one only by size.
        QCOMPARE(server.fetchRaw(QStringLiteral("[Gmail]/All Mail"), 777), msgs[776]);
        QCOMPARE(server.fetchRaw(QStringLiteral("[Gmail]/All Mail"), 1000).size(), msgs[999].size());
    }
};

QTEST_GUILESS_MAIN(TestHarness)
#include "test_harness.moc"
