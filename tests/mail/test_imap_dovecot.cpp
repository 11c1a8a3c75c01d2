// The session and its component against the private Dovecot over TLS: logins, certificates, reading
// folders without marking anything read, a message expunged mid-reading, and reading speed.
#include "Corpus.h"
#include "DovecotServer.h"
#include "MessageBoxRecorder.h"
#include "MimeDecode.h"
#include "Platform.h"
#include "clsChilkatIMAP.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Each test gets a fresh component, program folder and event list from init, while the Dovecot
// server is started once for the whole case; every session() made in one test wraps that same
// component_, so a later session reuses whatever state an earlier one left in it.
class TestImapDovecot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void wrongPasswordGivesOneBox();
    void untrustedServerIsRefused();
    void readsFolderDecodedAndUnread();
    void messageExpungedWhileReading();
    void readsEveryMessageAtEachDepth();

private:
    // Builds a TLS session on the shared component against "localhost" and the server's port; an
    // empty password argument means the server's real password. Each session also appends every
    // MailExtractListing it emits to events_ as (uID, subject).
    std::shared_ptr<clsChilkatIMAP> session(const QString& password = {});
    // Counts records in errorlog.txt by their separator, a line of 52 asterisks ending in CRLF; a
    // folder with no log yet counts as zero.
    int logEntries() const;

    DovecotServer server_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::shared_ptr<ImapComponent> component_;
    // Filled by every session's listing handler and emptied in init and before each depth of
    // readsEveryMessageAtEachDepth.
    QList<QPair<int, QString>> events_; // uID, subject
};

void TestImapDovecot::initTestCase() {
    QString error;
    QVERIFY2(server_.start(&error), qPrintable(error));
}

void TestImapDovecot::cleanupTestCase() {
    // Undoes the program folder that init set to a per-test temporary directory.
    Platform::SetProgramFolder({});
}

void TestImapDovecot::init() {
    // Trusting the private server's CA is the default for every test; untrustedServerIsRefused
    // unsets it again to see the refusal.
    qputenv("BRACKENLOOM_CA_FILE", server_.caFile().toLocal8Bit());
    folder_ = std::make_unique<QTemporaryDir>();
    // The error log that logEntries reads is written into this folder, so each test starts
    // counting from zero.
    Platform::SetProgramFolder(folder_->path());
    component_ = std::make_shared<ImapComponent>();
    events_.clear();
}

std::shared_ptr<clsChilkatIMAP> TestImapDovecot::session(const QString& password) {
    auto o = std::make_shared<clsChilkatIMAP>();
    o->setChilkatIMAPObject(component_);
    o->setSSL(true);
    o->setPORT(server_.port());
    o->setIMAPServer(QStringLiteral("localhost")); // the name the certificate is checked against
    o->setUsername(server_.user());
    o->setPassword(password.isEmpty() ? server_.password() : password);
    connect(o.get(), &clsChilkatIMAP::MailExtractListing, this,
            [this](const QString&, const QString&, const QString&, const QString& subject, const QString&,
                   const QString&, const QString&, int uID) { events_ << qMakePair(uID, subject); });
    return o;
}

int TestImapDovecot::logEntries() const {
    QFile f(folder_->filePath(QStringLiteral("errorlog.txt")));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return int(f.readAll().count(QByteArray(52, '*') + "\r\n"));
}

void TestImapDovecot::wrongPasswordGivesOneBox() {
    MessageBoxRecorder boxes;
    auto o = session(QStringLiteral("not the password"));
    QVERIFY(!o->Connect());
    // Exactly one box, joining "Invalid login." and the server's response code with two carriage
    // returns.
    QCOMPARE(boxes.texts(),
             QStringList{QStringLiteral("Invalid login.\r\r[AUTHENTICATIONFAILED] Authentication failed.")});
    QVERIFY(component_->LastErrorText().contains(QLatin1String("Login: NO")));
    // The component's error text carries the server's NO but never the wrong password.
    QVERIFY(!component_->LastErrorText().contains(QLatin1String("not the password")));
    // The right password on the same component works at once.
    boxes.clear();
    // A new session on the same component that just failed, with the right password.
    auto good = session();
    QVERIFY(good->Connect());
    QVERIFY(boxes.boxes.isEmpty());
}

void TestImapDovecot::untrustedServerIsRefused() {
    qunsetenv("BRACKENLOOM_CA_FILE");
    MessageBoxRecorder boxes;
    auto o = session();
    QVERIFY(!o->Connect());
    QCOMPARE(boxes.texts().size(), 1);
    // The reason after the colon is left free; only the prefix and, below, the word "certificate"
    // in the component's error are fixed.
    QVERIFY2(boxes.texts()[0].startsWith(
                 QLatin1String("Invalid login.\r\rThe server's certificate is not trusted: ")),
             qPrintable(boxes.texts()[0]));
    QVERIFY2(component_->LastErrorText().contains(QLatin1String("certificate")),
             qPrintable(component_->LastErrorText()));
}

void TestImapDovecot::readsFolderDecodedAndUnread() {
    const QString box = QStringLiteral("[Gmail]/All Mail");
    QVERIFY(server_.clear(box));
    const QList<QByteArray> msgs = Corpus::GeneratedRange(1, 25);
    // One message flagged by hand (its open for that takes \\Recent from the first two), the rest new.
    QVERIFY(server_.append(box, msgs.mid(0, 2)));
    QVERIFY(server_.setFlags(box, 2, QStringLiteral("\\Flagged")));
    QVERIFY(server_.append(box, msgs.mid(2)));
    // The mail program that opens the folder next still sees them new, and nothing else changed.
    const QStringList flagsBefore = server_.allFlags(box);
    QCOMPARE(flagsBefore.size(), 25);
    QCOMPARE(flagsBefore[1], QStringLiteral("\\Flagged"));
    QCOMPARE(flagsBefore[24], QStringLiteral("\\Recent"));
    MessageBoxRecorder boxes;
    auto o = session();
    // Every field of every message, as decoded while the next ones were still being read.
    QList<QStringList> fields;
    connect(o.get(), &clsChilkatIMAP::MailExtractListing, this,
            [&](const QString& from, const QString& name, const QString& address, const QString& subject,
                const QString& date, const QString& plain, const QString& html,
                int) { fields << QStringList{from, name, address, subject, date, plain, html}; });
    QVERIFY(o->Connect());
    // 25 messages seen, the same count the test appended before opening the folder.
    QCOMPARE(o->GetTotalMessage(box), 25);
    o->setCurrentLocation(1);
    o->setMaxRecord(25);
    o->StartMailExtraction(box);
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(events_.size(), 25);
    QCOMPARE(fields.size(), 25);
    for (int i = 0; i < 25; ++i) {
        // Listings come in mailbox order with uIDs 1 to 25, each once.
        QCOMPARE(events_[i].first, i + 1);
        const MailMessage m = DecodeMessage(msgs[i]);
        QCOMPARE(fields[i], (QStringList{m.from, m.fromName, m.fromAddress, m.subject, GeneralDate(m.date),
                                         m.plainText, m.htmlText}));
    }
    // One error-log record for each of the 25 messages read.
    QCOMPARE(logEntries(), 25);
    // The flags are the same as before reading, so nothing was marked seen and no \Recent was
    // taken away.
    QCOMPARE(server_.allFlags(box), flagsBefore);
}

void TestImapDovecot::messageExpungedWhileReading() {
    const QString box = QStringLiteral("INBOX");
    QVERIFY(server_.clear(box));
    QVERIFY(server_.append(box, Corpus::GeneratedRange(1, 3)));
    MessageBoxRecorder boxes;
    auto o = session();
    QVERIFY(o->Connect());
    QCOMPARE(o->GetTotalMessage(box), 3);
    component_->tuning().depth = 1; // message 3 must not be on its way before it is removed
    bool expunged = false;
    // Runs at the first listing and again at later ones only while the expunge has not yet
    // succeeded, so message 3 is removed at most once.
    connect(o.get(), &clsChilkatIMAP::MailExtractListing, this, [&](auto&&...) {
        if (!expunged)
            expunged = server_.expunge(box, 3); // another client removes it meanwhile
    });
    o->setCurrentLocation(1);
    o->setMaxRecord(3);
    o->StartMailExtraction(box);
    QVERIFY(expunged);
    // Two listings but three log records below: the removed message is still logged, without any
    // message box.
    QCOMPARE(events_.size(), 2);
    QCOMPARE(events_.last().first, 2);
    QCOMPARE(logEntries(), 3);
    QVERIFY(boxes.boxes.isEmpty());
}

// A thousand messages read with read-ahead off and on: every one arrives (bench/imap measures speed).
void TestImapDovecot::readsEveryMessageAtEachDepth() {
    const int n = 1000;
    const QString box = QStringLiteral("[Gmail]/Starred");
    QVERIFY(server_.clear(box));
    QVERIFY(server_.append(box, Corpus::GeneratedRange(1, n)));
    // The same component serves both passes, and each pass starts a new session without calling
    // Connect first.
    for (int depth : {1, 8}) {
        events_.clear();
        component_->tuning().depth = depth;
        auto o = session();
        o->setCurrentLocation(1);
        o->setMaxRecord(n);
        o->StartMailExtraction(box);
        QCOMPARE(events_.size(), n);
    }
}

QTEST_GUILESS_MAIN(TestImapDovecot)
#include "test_imap_dovecot.moc"
