/*
 * Drives the real Form1 window against local IMAP servers to check Gmail-style accounts: each
 * folder option must read the mailbox of its role under German, "[Google Mail]" and standard
 * naming, a fetch may send at most one LIST, and each refused sign-in must show the expected
 * message boxes. Dovecot servers start on first use per profile and live in servers_ for the whole
 * run. ScriptedImapServer instances reuse the English Dovecot's certificate so the window's CA
 * file accepts them. The target reaches the form through BRACKENLOOM_IMAP_SERVER,
 * BRACKENLOOM_CA_FILE and the two login fields, so PointAt or StartScripted must run before a
 * button is clicked. Host lookups resolve only loopback names.
 */
#include "Corpus.h"
#include "DovecotServer.h"
#include "FailureReason.h"
#include "HostLookup.h"
#include "MessageBoxRecorder.h"
#include "Platform.h"
#include "ScriptedImapServer.h"
#include "EnvironmentChecks.h"
#include "Form1.h"
#include "Form2.h"

#include <QFile>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <map>

// Gmail accounts as they are today, through the real window: folders named in the account's
// language or under "[Google Mail]", and sign-in refusals that say why.
class GmailAccountsTest : public QObject {
    Q_OBJECT
    QTemporaryDir config_;
    // Given to Platform::SetProgramFolder, so anything the form writes there goes into a directory
    // removed with the test object.
    QTemporaryDir programFolder_;
    std::unique_ptr<Form1> form_;
    // Keyed by profile name; operator[] in Server creates the empty slot that it then fills, so
    // each profile starts at most one Dovecot per run.
    std::map<QString, std::unique_ptr<DovecotServer>> servers_;

    // The mailbox each folder option must read, option by option (Inbox first), per server profile.
    static QStringList Mailboxes(const QString& profile) {
        // The index is the folder option number, so this order must match the seven radio options
        // and the option names in everyOptionReadsTheMailboxOfItsRole_data.
        if (profile == QLatin1String("german"))
            return {"INBOX",        "[Gmail]/Alle Nachrichten", "[Gmail]/Entwürfe",  "[Gmail]/Gesendet",
                    "[Gmail]/Spam", "[Gmail]/Markiert",         "[Gmail]/Papierkorb"};
        if (profile == QLatin1String("googlemail"))
            return {"INBOX",
                    "[Google Mail]/All Mail",
                    "[Google Mail]/Drafts",
                    "[Google Mail]/Sent Mail",
                    "[Google Mail]/Spam",
                    "[Google Mail]/Starred",
                    "[Google Mail]/Bin"};
        // Any other profile, including "english" and "plain", gets the standard "[Gmail]" names.
        return {"INBOX",        "[Gmail]/All Mail", "[Gmail]/Drafts", "[Gmail]/Sent Mail",
                "[Gmail]/Spam", "[Gmail]/Starred",  "[Gmail]/Trash"};
    }

    // Subject and plain-text body are both the given text, so the subject column alone tells which
    // mailbox was read.
    static QByteArray Letter(const QString& subject) {
        const Corpus::Headers h = {{"From", "Sender <sender@example.com>"},
                                   {"To", "demo@example.com"},
                                   {"Subject", subject.toUtf8()},
                                   {"Date", "Mon, 03 Jan 2022 09:00:00 +0000"}};
        return Corpus::Message(h, Corpus::TextPart("plain", subject, "UTF-8", "quoted-printable"));
    }

    // One server per profile, started on first use; every mailbox holds one message naming it.
    DovecotServer* Server(const QString& profile) {
        // A reference into the map, so the assignment below stores the new server in its slot.
        std::unique_ptr<DovecotServer>& s = servers_[profile];
        if (s)
            return s.get();
        s = std::make_unique<DovecotServer>();
        s->setProfile(profile);
        QString error;
        // qFatal ends the whole run, since no row can pass without this server.
        if (!s->start(&error))
            qFatal("Dovecot (%s) did not start: %s", qPrintable(profile), qPrintable(error));
        // Each role mailbox gets one message, e.g. "kept in [Gmail]/Spam" for option 4 under the
        // english profile.
        for (const QString& mailbox : Mailboxes(profile))
            if (!s->append(mailbox, {Letter(QStringLiteral("kept in ") + mailbox)}, &error))
                qFatal("append to %s failed: %s", qPrintable(mailbox), qPrintable(error));
        return s.get();
    }

    void PointAt(const DovecotServer& s) {
        // Sets both the environment the form reads and the login fields, so the next click uses
        // this server's address, CA file and credentials.
        qputenv("BRACKENLOOM_IMAP_SERVER", s.serverSpec().toLocal8Bit());
        qputenv("BRACKENLOOM_CA_FILE", s.caFile().toLocal8Bit());
        form_->Text1->setText(s.user());
        form_->Text2->setText(s.password());
    }

    // With auto-exclusive on, checking one option unchecks the one chosen before, leaving exactly
    // one folder selected.
    void Choose(int option) {
        for (QRadioButton* o : form_->FolderOptions())
            o->setAutoExclusive(true);
        form_->FolderOptions()[option]->setChecked(true);
    }

    QStringList Subjects() const {
        QStringList out;
        // Rows are numbered from 1; sub-item 4 holds the subject.
        for (int r = 1; r <= form_->ListView1->Count(); ++r)
            out << form_->ListView1->SubItem(r, 4);
        return out;
    }

    // A scripted server behind the same certificate as the English Dovecot, so the window trusts it.
    void StartScripted(ScriptedImapServer& s) {
        // Starts the English Dovecot if needed, only to borrow its certificate and key files.
        DovecotServer* d = Server(QStringLiteral("english"));
        QFile cert(d->certFile());
        QFile key(d->keyFile());
        QVERIFY(cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
        QVERIFY(s.startTls(QSslCertificate(cert.readAll()), QSslKey(key.readAll(), QSsl::Rsa)));
        // PointAt supplies the user, password and CA file; the next line then replaces only the
        // address, sending the connection to the scripted server's port.
        PointAt(*d);
        qputenv("BRACKENLOOM_IMAP_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(s.port()));
    }

    // Matches by prefix, so "LIST " counts every LIST while a full command such as EXAMINE "INBOX"
    // counts only selects of that mailbox.
    static int Count(const QList<QByteArray>& commands, const QByteArray& prefix) {
        return int(std::count_if(commands.begin(), commands.end(),
                                 [&](const QByteArray& c) { return c.startsWith(prefix); }));
    }

private Q_SLOTS:
    void initTestCase() {
        // Saved settings go into a temporary directory instead of the user's configuration.
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        Platform::SetProgramFolder(programFolder_.path());
        Platform::SetDraw([] { return 1; });
        // A no-op exit hook, so nothing the form does can end the test process.
        Platform::SetExitProcess([](int) {});
        OnlineCheck::SetHost(QStringLiteral("127.0.0.1"));
        // No name leaves this machine: the real Gmail host is unknown here.
        HostLookup::SetResolver([](const QString& host) {
            return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1")
                       ? QStringLiteral("127.0.0.1")
                       : QString();
        });
        // Boxes raised during Form_Load are caught here and discarded when the recorder goes out
        // of scope.
        MessageBoxRecorder boxes;
        form_ = std::make_unique<Form1>();
        form_->Form_Load();
        form_->show();
    }

    void cleanupTestCase() {
        // Restores the default resolver before the form and servers are destroyed.
        HostLookup::SetResolver({});
        form_.reset();
        servers_.clear();
    }

    // Four profiles times seven options gives 28 rows.
    void everyOptionReadsTheMailboxOfItsRole_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<int>("option");
        const char* const options[] = {"Inbox", "All Mail", "Drafts", "Sent Mail",
                                       "Spam",  "Starred",  "Trash"};
        for (const char* profile : {"english", "german", "googlemail", "plain"})
            for (int i = 0; i < 7; ++i)
                QTest::addRow("%s %s", profile, options[i]) << QString::fromLatin1(profile) << i;
    }

    // Each row expects exactly one subject, e.g. profile "german" with option 6 expects "kept in
    // [Gmail]/Papierkorb".
    void everyOptionReadsTheMailboxOfItsRole() {
        QFETCH(QString, profile);
        QFETCH(int, option);
        PointAt(*Server(profile));
        Choose(option);
        MessageBoxRecorder boxes;
        form_->PushButton10->click();
        // On failure the recorded box texts, joined by " | ", become the message.
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.texts().join(" | ")));
        QCOMPARE(Subjects(), QStringList{QStringLiteral("kept in ") + Mailboxes(profile)[option]});
    }

    // The names the window passes are roles: the German Starred folder is found, and found with one
    // LIST per fetch, however often the fetch selects; the inbox needs no LIST at all.
    void oneListPerFetch_data() {
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("getSome");
        QTest::addColumn<QByteArray>("select");
        QTest::addColumn<int>("lists");
        QTest::addColumn<int>("selects");
        // Option 5 is Starred; the scripted LIST answer names it "[Gmail]/Markiert" with the
        // \Flagged attribute, so both EXAMINEs must name that mailbox while only one LIST is sent.
        QTest::addRow("Get All, Starred")
            << 5 << false << QByteArray("EXAMINE \"[Gmail]/Markiert\"") << 1 << 2;
        QTest::addRow("Get Some, Starred")
            << 5 << true << QByteArray("EXAMINE \"[Gmail]/Markiert\"") << 1 << 2;
        // Inbox: no LIST at all, and both EXAMINEs name INBOX.
        QTest::addRow("Get All, Inbox") << 0 << false << QByteArray("EXAMINE \"INBOX\"") << 0 << 2;
    }

    void oneListPerFetch() {
        QFETCH(int, option);
        QFETCH(bool, getSome);
        QFETCH(QByteArray, select);
        QFETCH(int, lists);
        QFETCH(int, selects);
        // A fresh scripted server per row, torn down when the row ends.
        ScriptedImapServer s;
        StartScripted(s);
        s.messages = {Letter("one"), Letter("two")};
        // The hook answers LIST itself and returns false for every other command.
        s.hook = [&](const QByteArray& tag, const QByteArray& cmd) {
            if (!cmd.startsWith("LIST "))
                return false;
            // The Drafts name is in IMAP's modified UTF-7, as a real server sends it.
            s.send("* LIST (\\HasNoChildren) \"/\" \"INBOX\"\r\n"
                   "* LIST (\\HasNoChildren \\Drafts) \"/\" \"[Gmail]/Entw&APw-rfe\"\r\n"
                   "* LIST (\\HasNoChildren \\Flagged) \"/\" \"[Gmail]/Markiert\"\r\n" +
                   tag + " OK Success\r\n");
            return true;
        };
        Choose(option);
        MessageBoxRecorder boxes;
        if (getSome) {
            // Closing the range dialog reads nothing; the count was asked twice by then.
            auto* timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, [timer] {
                if (Form2::Instance().isVisible()) {
                    timer->deleteLater();
                    Form2::Instance().close();
                }
            });
            timer->start(10);
            form_->PushButton2->click();
            // With nothing read, the only box is "Done.".
            QCOMPARE(boxes.texts(), QStringList{"Done."});
        } else {
            form_->PushButton10->click();
            QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.texts().join(" | ")));
            QCOMPARE(Subjects(), (QStringList{"one", "two"}));
        }
        // The expected counts come from the data rows: 1 or 0 LISTs and 2 EXAMINEs.
        QCOMPARE(Count(s.commands, "LIST "), lists);
        QCOMPARE(Count(s.commands, "EXAMINE "), selects);
        // Both EXAMINEs must name the expected mailbox, not just any mailbox.
        QCOMPARE(Count(s.commands, select), selects);
    }

    // Each refusal: one "Invalid login." box whose reason follows an empty line, then "Done.".
    void refusalsSayWhy_data() {
        QTest::addColumn<QByteArray>("step");   // command the scripted server refuses; empty: see `where`
        QTest::addColumn<QByteArray>("answer"); // its answer, "$T" standing for the tag
        QTest::addColumn<QString>("where");     // scripted, untrusted, nohost
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<int>("option");      // the folder option chosen (0 is Inbox)
        QTest::addColumn<QByteArray>("list"); // the scripted LIST answer; empty: "OK", no mailboxes
        // The two carriage returns leave the empty line between "Invalid login." and the reason.
        const QString il = QStringLiteral("Invalid login.\r\r");
        const QString empty = QStringLiteral("There are no emails in the Folder you selected.");
        const QString appPassword = QStringLiteral("[ALERT] Application-specific password required: "
                                                   "https://support.google.com/accounts/answer/185833 "
                                                   "(Failure)");
        // The expected box adds FailureReason::kAppPasswordAdvice after one more carriage return
        // following the server's text.
        QTest::addRow("app password")
            << QByteArray("LOGIN") << ("$T NO " + appPassword.toUtf8() + "\r\n") << "scripted"
            << QStringList{il + appPassword + "\r" + FailureReason::kAppPasswordAdvice, "Done."} << 0
            << QByteArray();
        QTest::addRow("typo at Gmail")
            << QByteArray("LOGIN")
            << QByteArray("$T NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)\r\n") << "scripted"
            << QStringList{il + "[AUTHENTICATIONFAILED] Invalid credentials (Failure)", "Done."} << 0
            << QByteArray();
        QTest::addRow("web login")
            << QByteArray("LOGIN")
            << QByteArray("$T NO [ALERT] Please log in via your web browser: "
                          "https://support.google.com/mail/accounts/answer/78754 (Failure)\r\n")
            << "scripted"
            << QStringList{il + "[ALERT] Please log in via your web browser: "
                                "https://support.google.com/mail/accounts/answer/78754 "
                                "(Failure)",
                           "Done."}
            << 0 << QByteArray();
        QTest::addRow("too much downloading, at login")
            << QByteArray("LOGIN")
            << QByteArray("$T NO [OVERQUOTA] Account exceeded command or bandwidth limits. (Failure)\r\n")
            << "scripted"
            << QStringList{il + "[OVERQUOTA] Account exceeded command or bandwidth limits. (Failure)",
                           "Done."}
            << 0 << QByteArray();
        // Here login succeeded, so the reason box is followed by the empty-folder box before
        // "Done.".
        QTest::addRow("too much downloading, at select")
            << QByteArray("EXAMINE")
            << QByteArray("$T NO [OVERQUOTA] Account exceeded command or bandwidth limits. (Failure)\r\n")
            << "scripted"
            << QStringList{il + "[OVERQUOTA] Account exceeded command or bandwidth limits. (Failure)", empty,
                           "Done."}
            << 0 << QByteArray();
        // An untagged BYE: the hook sends it and then closes the connection.
        QTest::addRow("server unavailable")
            << QByteArray("LOGIN") << QByteArray("* BYE [UNAVAILABLE] Temporary System Error\r\n")
            << "scripted" << QStringList{il + "[UNAVAILABLE] Temporary System Error", "Done."} << 0
            << QByteArray();
        // An empty answer makes the hook drop the connection, and the box names the address it
        // dialled.
        QTest::addRow("no answer to the identification")
            << QByteArray("ID") << QByteArray() << "scripted"
            << QStringList{il + "The server 127.0.0.1 closed the connection.", "Done."} << 0 << QByteArray();
        // The hook puts the real password where "PASSWORD" stands; the box must show "****" in its
        // place.
        QTest::addRow("a server that echoes the password")
            << QByteArray("LOGIN") << QByteArray("$T NO [ALERT] Wrong password PASSWORD\r\n") << "scripted"
            << QStringList{il + "[ALERT] Wrong password ****", "Done."} << 0 << QByteArray();
        // With the CA file unset, the English Dovecot's certificate fails verification; the
        // trailing blank makes the check compare only the prefix.
        QTest::addRow("untrusted certificate")
            << QByteArray() << QByteArray() << "untrusted"
            << QStringList{il + "The server's certificate is not trusted: ", "Done."} << 0 << QByteArray();
        // With the server variable unset, the form falls back to a host the test resolver does not
        // know.
        QTest::addRow("offline") << QByteArray() << QByteArray() << "nohost"
                                 << QStringList{il + "The host imap.gmail.com could not be found.", "Done."}
                                 << 0 << QByteArray();
        // A folder Gmail hides from mail programs: the LIST answer is whole and lacks its role.
        const QByteArray unknown = "$T NO [NONEXISTENT] Unknown Mailbox: [Gmail]/Starred (Failure)\r\n";
        const QString unknownText =
            QStringLiteral("[NONEXISTENT] Unknown Mailbox: [Gmail]/Starred (Failure)");
        const QByteArray starred = "* LIST (\\HasNoChildren \\Flagged) \"/\" \"[Gmail]/Starred\"\r\n";
        // The LIST answer is OK but names no mailbox, so the reason gains
        // FailureReason::kHiddenFolderAdvice.
        QTest::addRow("hidden folder")
            << QByteArray("EXAMINE") << unknown << "scripted"
            << QStringList{il + unknownText + "\r" + FailureReason::kHiddenFolderAdvice, empty, "Done."} << 5
            << QByteArray("$T OK LIST done\r\n");
        // Once LIST announces the folder, the same refusal gets no advice.
        QTest::addRow("folder announced, then refused")
            << QByteArray("EXAMINE") << unknown << "scripted" << QStringList{il + unknownText, empty, "Done."}
            << 5 << (starred + "$T OK LIST done\r\n");
        // A refused LIST also gets no advice.
        QTest::addRow("folder list refused")
            << QByteArray("EXAMINE") << unknown << "scripted" << QStringList{il + unknownText, empty, "Done."}
            << 5 << QByteArray("$T NO LIST refused\r\n");
        // Option 0 selects INBOX, which gets no advice even though the LIST answer is whole.
        QTest::addRow("inbox refused")
            << QByteArray("EXAMINE") << unknown << "scripted" << QStringList{il + unknownText, empty, "Done."}
            << 0 << QByteArray("$T OK LIST done\r\n");
    }

    void refusalsSayWhy() {
        QFETCH(QByteArray, step);
        QFETCH(QByteArray, answer);
        QFETCH(QString, where);
        QFETCH(QStringList, boxes);
        QFETCH(int, option);
        QFETCH(QByteArray, list);
        // Used to fill the "PASSWORD" placeholder and to check that no box reveals it.
        const QString password = QStringLiteral("pw-s3cret");
        ScriptedImapServer s;
        DovecotServer* d = Server(QStringLiteral("english"));
        if (where == QLatin1String("scripted")) {
            StartScripted(s);
            s.hook = [&](const QByteArray& tag, const QByteArray& cmd) {
                // Only rows with a list column answer LIST here; in other rows LIST passes on,
                // since no step is LIST.
                if (cmd.startsWith("LIST ") && !list.isEmpty()) {
                    s.send(QByteArray(list).replace("$T", tag));
                    return true;
                }
                // Matching the step plus a space keeps "LOGIN" from matching a longer command
                // name.
                if (!cmd.startsWith(step + ' '))
                    return false;
                QByteArray a = answer;
                // An empty answer stays empty after both replacements and falls into
                // dropConnection.
                a.replace("$T", tag).replace("PASSWORD", password.toUtf8());
                if (a.isEmpty())
                    s.dropConnection();
                else if (a.startsWith("* BYE"))
                    s.sendThenClose(a);
                else
                    s.send(a);
                return true;
            };
        } else {
            // Non-scripted rows dial Dovecot itself, with one variable removed to cause the
            // failure.
            PointAt(*d);
            if (where == QLatin1String("untrusted"))
                qunsetenv("BRACKENLOOM_CA_FILE");
            if (where == QLatin1String("nohost"))
                qunsetenv("BRACKENLOOM_IMAP_SERVER");
        }
        // Set after PointAt, replacing Dovecot's password, so the masking check covers this value.
        form_->Text2->setText(password);
        Choose(option);
        MessageBoxRecorder recorder;
        form_->PushButton10->click();
        const QStringList seen = recorder.texts();
        // The number of boxes must match exactly, so an extra or missing empty-folder box fails
        // here.
        QCOMPARE(seen.size(), boxes.size());
        for (int i = 0; i < boxes.size(); ++i) {
            // A text that ends in a blank goes on in words of Qt's own (the certificate errors).
            const bool prefix = boxes[i].endsWith(' ');
            // A prefix match also needs at least two more characters than the expected text, so Qt
            // must add some actual wording.
            QVERIFY2(prefix ? seen[i].startsWith(boxes[i]) && seen[i].size() > boxes[i].size() + 1
                            : seen[i] == boxes[i],
                     qPrintable(seen[i]));
            QVERIFY(!seen[i].contains(password));
        }
        // No refusal may leave rows in the list.
        QCOMPARE(form_->ListView1->Count(), 0);
    }
};

QTEST_MAIN(GmailAccountsTest)
#include "test_gmail_accounts.moc"
