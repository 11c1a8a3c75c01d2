#include "Corpus.h"
#include "DovecotServer.h"
#include "FaultProxy.h"
#include "EmailCollection.h"
#include "MessageBoxRecorder.h"
#include "Platform.h"
#include "ProgramValues.h"
#include "EnvironmentChecks.h"
#include "Form1.h"
#include "Form2.h"
#include "ImapComponent.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// The fetch commands through the real window, against a real Dovecot over TLS on loopback.
class FetchE2ETest : public QObject {
    Q_OBJECT
    DovecotServer server_;
    QTemporaryDir config_;
    QTemporaryDir programFolder_;
    std::unique_ptr<Form1> form_;
    QList<int> exits_;

    struct Sent {
        QString fromHeader, name, address, subject, plain, html;
        QDateTime arrived;
    };
    QList<Sent> inbox_;

    static const QString kEmpty;
    // Dovecot's refusals, under the session's "Invalid login."
    static inline const QString kRefused =
        QStringLiteral("Invalid login.\r\r[AUTHENTICATIONFAILED] Authentication failed.");
    static inline const QString kNoSuchMailbox =
        QStringLiteral("Invalid login.\r\r[CANNOT] Invalid mailbox name: Name is empty.");
    // Dovecot tells how long a command took before the final point: " (0.001 + 0.000 secs)", with a
    // third figure when it had to wait (" (0.001 + 0.000 + 0.001 secs)").
    static QStringList WithoutTimings(QStringList texts) {
        static const QRegularExpression timing(QStringLiteral(" \\([0-9.]+( \\+ [0-9.]+)* secs\\)"));
        for (QString& t : texts)
            t.remove(timing);
        return texts;
    }
    static constexpr int kLargeFolder = 200;

    static QByteArray Build(const Sent& m) {
        Corpus::Headers h = {{"From", m.fromHeader.toUtf8()},
                             {"To", "demo@example.com"},
                             {"Subject", m.subject.toUtf8()},
                             {"Date", Corpus::DateHeader(m.arrived, 0)},
                             {"Message-ID", "<" + m.subject.toUtf8().toHex() + "@example.com>"}};
        QByteArray entity = Corpus::TextPart("plain", m.plain, "UTF-8", "quoted-printable");
        if (!m.html.isEmpty())
            entity = Corpus::Multipart(
                "alternative", {entity, Corpus::TextPart("html", m.html, "UTF-8", "quoted-printable")},
                "b-" + m.subject.toUtf8().toHex());
        return Corpus::Message(h, entity);
    }

    // Settles text as the window shows it: the component may end lines with CR LF or LF.
    static QString Lines(QString s) {
        return s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed();
    }

    QStringList subjects() const {
        QStringList out;
        for (int r = 1; r <= form_->ListView1->Count(); ++r)
            out << form_->ListView1->SubItem(r, 4);
        return out;
    }

    void choose(QRadioButton* option) {
        for (QRadioButton* o : form_->FolderOptions())
            o->setAutoExclusive(true);
        option->setChecked(true);
    }

    void verifyIdle() {
        QCOMPARE(form_->PushButton10->Caption(), QStringLiteral("Get All Emails"));
        QCOMPARE(form_->PushButton2->Caption(), QStringLiteral("Get Some Emails"));
        QVERIFY(form_->PushButton10->isEnabled());
        QVERIFY(form_->PushButton2->isEnabled());
        QVERIFY(form_->PushButton7->isEnabled());
        QCOMPARE(form_->mousePointer(), MousePointer::Default);
        QCOMPARE(form_->ProgressBar1->Text(), QStringLiteral("Progress Bar"));
        QCOMPARE(form_->ProgressBar1->Value(), 0);
        QVERIFY(!form_->oChilkat);
    }

    // Runs fn once, at the yield after row `row` has been listed.
    void atRow(int row, std::function<void()> fn) {
        auto* model = form_->ListView1->model();
        auto conn = std::make_shared<QMetaObject::Connection>();
        *conn = connect(model, &QAbstractItemModel::rowsInserted, this, [this, row, fn, conn] {
            if (form_->ListView1->Count() != row)
                return;
            disconnect(*conn);
            QMetaObject::invokeMethod(this, fn, Qt::QueuedConnection);
        });
    }

    // Answers the range dialog as soon as it shows, from inside its modal loop.
    void whenRangeDialogShows(std::function<void(Form2&)> fn) {
        auto* timer = new QTimer(this);
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, this, [timer, fn] {
            Form2& dlg = Form2::Instance();
            if (!dlg.isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            fn(dlg);
        });
        timer->start();
    }

private Q_SLOTS:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        Platform::SetProgramFolder(programFolder_.path());
        Platform::SetDraw([] { return 1; });
        Platform::SetExitProcess([this](int code) { exits_.append(code); });
        OnlineCheck::SetHost(QStringLiteral("127.0.0.1"));

        QString error;
        QVERIFY2(server_.start(&error), qPrintable(error));
        qputenv("BRACKENLOOM_IMAP_SERVER", server_.serverSpec().toLocal8Bit());
        qputenv("BRACKENLOOM_CA_FILE", server_.caFile().toLocal8Bit());

        const QDateTime t0(QDate(2022, 1, 3), QTime(8, 0), Qt::UTC);
        inbox_ = {
            {"Alice Example <alice@example.com>", "Alice Example", "alice@example.com", "Quarterly report",
             "Numbers attached below.\nSee you at lunch.", "", t0},
            {"bob@example.org", "", "bob@example.org", "LUNCH TOMORROW", "SEE YOU AT NOON", "",
             t0.addDays(1)},
            {"Carol Newsletter <carol@example.net>", "Carol Newsletter", "carol@example.net", "Weekly news",
             "Read this issue online.", "<p>Our secret <b>pelican</b> offer</p>",
             t0.addDays(2).addSecs(3723)},
            {"dave@example.com", "", "dave@example.com", "Hi", "Short", "", t0.addDays(3)},
            {"Erin <erin@example.com>", "Erin", "erin@example.com", "Trip plans",
             "Day one: museum.\nDay two: hills.\nDay three: home.", "", t0.addDays(4)},
            {"Frank <frank@example.com>", "Frank", "frank@example.com", "Invoice 1182", "Due in 30 days.", "",
             t0.addDays(5)},
        };
        QList<QByteArray> raw;
        QList<QDateTime> arrived;
        for (const Sent& m : inbox_) {
            raw << Build(m);
            arrived << m.arrived;
        }
        QVERIFY2(server_.append(QStringLiteral("INBOX"), raw, arrived, &error), qPrintable(error));
        QVERIFY2(server_.append(QStringLiteral("[Gmail]/All Mail"), Corpus::GeneratedRange(1, 50), &error),
                 qPrintable(error));
        QVERIFY2(
            server_.append(QStringLiteral("[Gmail]/Spam"), Corpus::GeneratedRange(1, kLargeFolder), &error),
            qPrintable(error));

        MessageBoxRecorder boxes;
        form_ = std::make_unique<Form1>();
        form_->Form_Load();
        form_->show();
    }

    void init() {
        form_->txtSearch->clear();
        form_->Text1->setText(server_.user());
        form_->Text2->setText(server_.password());
        choose(form_->Option3);
        Platform::SetProgramFolder(programFolder_.path());
        form_->ChilkatImap1->tuning() = ImapTuning{};
        qputenv("BRACKENLOOM_IMAP_SERVER", server_.serverSpec().toLocal8Bit());
    }

    void getAllListsEveryMessageInFolderOrder() {
        MessageBoxRecorder boxes;
        QStringList progressSeen;
        bool busyChecked = false;
        atRow(1, [&] {
            QCOMPARE(form_->PushButton10->Caption(), QStringLiteral("Stop"));
            QVERIFY(!form_->PushButton2->isEnabled());
            QVERIFY(!form_->PushButton7->isEnabled());
            for (QWidget* w :
                 std::initializer_list<QWidget*>{form_->PushButton3, form_->PushButton4, form_->PushButton6,
                                                 form_->PushButton8, static_cast<QWidget*>(form_->txtSearch)})
                QVERIFY(w->isEnabled());
            QCOMPARE(form_->mousePointer(), MousePointer::Hourglass);
            busyChecked = true;
        });
        auto* model = form_->ListView1->model();
        auto c = connect(model, &QAbstractItemModel::rowsInserted, this,
                         [&] { progressSeen << form_->ProgressBar1->Text(); });
        form_->PushButton10->click();
        disconnect(c);

        QVERIFY(busyChecked);
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.texts().join(" | ")));
        verifyIdle();
        QCOMPARE(form_->ListView1->Count(), inbox_.size());
        QCOMPARE(EmailCollection.UBound(), inbox_.size());
        for (int r = 1; r <= inbox_.size(); ++r) {
            const Sent& m = inbox_[r - 1];
            const EmailRecord& rec = EmailCollection(r);
            QVERIFY(form_->ListView1->Checked(r));
            QCOMPARE(form_->ListView1->Text(r), GeneralDate(m.arrived.toLocalTime()));
            QCOMPARE(form_->ListView1->SubItem(r, 1), m.fromHeader);
            QCOMPARE(form_->ListView1->SubItem(r, 2), m.name);
            QCOMPARE(form_->ListView1->SubItem(r, 3), m.address);
            QCOMPARE(form_->ListView1->SubItem(r, 4), m.subject);
            QCOMPARE(Lines(form_->ListView1->SubItem(r, 5)), m.plain);
            QCOMPARE(rec.s_ReceivedDate, form_->ListView1->Text(r));
            QCOMPARE(rec.s_From, m.fromHeader);
            QCOMPARE(rec.s_FromName, m.name);
            QCOMPARE(rec.s_FromAddress, m.address);
            QCOMPARE(rec.s_Subject, m.subject);
            QCOMPARE(Lines(rec.s_PlainText), m.plain);
            QCOMPARE(rec.s_HTMLText.contains(QStringLiteral("pelican")), !m.html.isEmpty());
            // One copy of the body, held by both the row and the record.
            const QString cell = form_->ListView1->SubItem(r, 5);
            QCOMPARE(cell.constData(), rec.s_PlainText.constData());
        }
        // The bar named the message being read, out of the folder's count.
        const QRegularExpression reading(QStringLiteral("^Reading mail ([1-6]) of 6$"));
        int named = 0;
        for (const QString& t : progressSeen) {
            QVERIFY2(t == QStringLiteral("Progress Bar") || reading.match(t).hasMatch(), qPrintable(t));
            named += reading.match(t).hasMatch();
        }
        QVERIFY2(named > 0, qPrintable(progressSeen.join(" | ")));
    }

    void filterIsCaseSensitiveAndSkipsHtmlAndNames_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("lower case") << "lunch" << QStringList{"Quarterly report"};
        QTest::newRow("capitals") << "LUNCH" << QStringList{"LUNCH TOMORROW"};
        QTest::newRow("html only") << "pelican" << QStringList{};
        QTest::newRow("sender") << "erin@" << QStringList{"Trip plans"};
        QTest::newRow("single space")
            << " "
            << QStringList{"Quarterly report", "LUNCH TOMORROW", "Weekly news", "Trip plans", "Invoice 1182"};
    }
    void filterIsCaseSensitiveAndSkipsHtmlAndNames() {
        QFETCH(QString, filter);
        QFETCH(QStringList, listed);
        MessageBoxRecorder boxes;
        form_->txtSearch->setText(filter);
        form_->PushButton10->click();
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.texts().join(" | ")));
        QCOMPARE(subjects(), listed);
        QVERIFY(listed.isEmpty() || form_->ListView1->Checked(listed.size()));
        // Records are packed at the front; the rest of the array stays empty.
        QCOMPARE(EmailCollection.UBound(), inbox_.size());
        for (int j = 1; j <= inbox_.size(); ++j)
            QCOMPARE(EmailCollection(j).s_Subject, j <= listed.size() ? listed[j - 1] : QString());
    }

    void listCommandsAndFilterWorkWhileReading() {
        MessageBoxRecorder boxes;
        atRow(2, [&] {
            form_->PushButton3->click(); // Clear List
            form_->PushButton8->click(); // Help answers while reading
            // Two more rows after the clear, then a filter nothing matches.
            atRow(2, [&] { QTest::keyClicks(form_->txtSearch, "zzz"); });
        });
        form_->PushButton10->click();
        // After the clear, message 3 became row 1 and replaced record 1; the filter typed after
        // message 4 kept messages 5 and 6 out, while the rows already listed stayed.
        QCOMPARE(subjects(), (QStringList{"Weekly news", "Hi"}));
        QCOMPARE(EmailCollection(1).s_Subject, QStringLiteral("Weekly news"));
        QCOMPARE(EmailCollection(2).s_Subject, QStringLiteral("Hi"));
        QCOMPARE(EmailCollection(3).s_Subject, QString());
        QCOMPARE(boxes.boxes.size(), 1); // the help message, no "Done."
        QVERIFY(boxes.boxes[0].text != QStringLiteral("Done."));
        verifyIdle();
    }

    void getSomeReadsTheChosenRange() {
        MessageBoxRecorder boxes;
        int offered = -1;
        whenRangeDialogShows([&](Form2& dlg) {
            offered = dlg.Text1[1]->text().toInt();
            QCOMPARE(dlg.Label1[1]->text(), QStringLiteral("To (Max of 50)"));
            dlg.Text1[0]->setText("10");
            dlg.Text1[1]->setText("20");
            QTest::mouseClick(dlg.PushButton1, Qt::LeftButton);
        });
        choose(form_->Option4);
        form_->PushButton2->click();
        QCOMPARE(offered, 50);
        QCOMPARE(boxes.texts(), QStringList{"Done."});
        QCOMPARE(form_->ListView1->Count(), 11);
        QCOMPARE(EmailCollection.UBound(), 20);
        QVERIFY(!EmailCollection(11).s_From.isEmpty());
        QVERIFY(EmailCollection(12).s_From.isEmpty());
        const QStringList some = subjects();
        verifyIdle();

        // The same messages sit at positions 10 to 20 of the whole folder.
        form_->PushButton10->click();
        QCOMPARE(form_->ListView1->Count(), 50);
        QCOMPARE(subjects().mid(9, 11), some);
    }

    void getSomeRoundsTheTypedRange() {
        MessageBoxRecorder boxes;
        whenRangeDialogShows([&](Form2& dlg) {
            dlg.Text1[0]->setText("2.5");
            dlg.Text1[1]->setText("3.5");
            QTest::mouseClick(dlg.PushButton1, Qt::LeftButton);
        });
        form_->PushButton2->click();
        QCOMPARE(boxes.texts(), QStringList{"Done."});
        QCOMPARE(subjects(), (QStringList{"LUNCH TOMORROW", "Weekly news", "Hi"}));
        QCOMPARE(EmailCollection.UBound(), 4);
    }

    void getSomeClosedByCloseBox() {
        MessageBoxRecorder boxes;
        form_->PushButton10->click(); // something in the list and the array first
        const int before = EmailCollection.UBound();
        whenRangeDialogShows([&](Form2& dlg) { dlg.close(); });
        form_->PushButton2->click();
        QCOMPARE(boxes.texts(), QStringList{"Done."});
        QCOMPARE(form_->ListView1->Count(), 0);
        QCOMPARE(EmailCollection.UBound(), before); // not re-dimensioned
        QVERIFY(!RangeConfirmed);
        verifyIdle();
    }

    void emptyFolder() {
        MessageBoxRecorder boxes;
        choose(form_->Option5); // Drafts
        form_->PushButton10->click();
        QCOMPARE(boxes.texts(), (QStringList{kEmpty, "Done."}));
        QCOMPARE(boxes.boxes[0].style, 0);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Brackenloom"));
        QCOMPARE(form_->ListView1->Count(), 0);
        verifyIdle();

        boxes.clear();
        bool dialogShown = false;
        whenRangeDialogShows([&](Form2& dlg) {
            dialogShown = true;
            dlg.close();
        });
        form_->PushButton2->click();
        QCOMPARE(boxes.texts(), QStringList{kEmpty}); // no "Done." here
        QVERIFY(!dialogShown);
        verifyIdle();
        for (QTimer* t : findChildren<QTimer*>())
            t->deleteLater();
    }

    void wrongPassword() {
        MessageBoxRecorder boxes;
        form_->Text2->setText(server_.password() + "x");
        form_->PushButton10->click();
        QCOMPARE(boxes.texts(), (QStringList{kRefused, "Done."}));
        QCOMPARE(form_->ListView1->Count(), 0);
        verifyIdle();
        boxes.clear();
        form_->PushButton2->click();
        QCOMPARE(boxes.texts(), (QStringList{kRefused, "Done."}));
    }

    void accountIsPassedAsTyped() {
        // A blank before the user name is not trimmed away, so the server refuses it.
        MessageBoxRecorder boxes;
        form_->Text1->setText(" " + server_.user());
        form_->PushButton10->click();
        QCOMPARE(boxes.texts(), (QStringList{kRefused, "Done."}));
    }

    void mailboxTheServerLacks() {
        MessageBoxRecorder boxes;
        for (QRadioButton* o : form_->FolderOptions()) {
            o->setAutoExclusive(false);
            o->setChecked(false);
        }
        form_->PushButton10->click();
        QCOMPARE(WithoutTimings(boxes.texts()), (QStringList{kNoSuchMailbox, kEmpty, "Done."}));
        boxes.clear();
        form_->PushButton2->click();
        QCOMPARE(WithoutTimings(boxes.texts()), (QStringList{kNoSuchMailbox, kNoSuchMailbox, kEmpty}));
        verifyIdle();
    }

    void stopInTheMiddleOfALongFetch() {
        MessageBoxRecorder boxes;
        choose(form_->Option4); // 50 messages
        bool checked = false;
        int sentAtStop = -1;
        atRow(5, [&] {
            form_->PushButton10->click(); // Stop
            sentAtStop = form_->ChilkatImap1->tuning().stats.fetchesSent;
            // Back at once, while the first click is still reading.
            QCOMPARE(form_->PushButton10->Caption(), QStringLiteral("Get All Emails"));
            QVERIFY(form_->PushButton2->isEnabled());
            QVERIFY(form_->PushButton7->isEnabled());
            QVERIFY(!form_->oChilkat);
            QCOMPARE(form_->mousePointer(), MousePointer::Hourglass); // until the reading comes back
            checked = true;
        });
        form_->PushButton10->click();
        QVERIFY(checked);
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.texts().join(" | ")));
        // Rows listed before the stop stay; the one being read when it arrived is not listed.
        QVERIFY2(form_->ListView1->Count() >= 5 && form_->ListView1->Count() <= 6,
                 qPrintable(QString::number(form_->ListView1->Count())));
        QCOMPARE(EmailCollection.UBound(), 50);
        QCOMPARE(form_->ChilkatImap1->tuning().stats.fetchesSent, sentAtStop); // none after the Stop
        verifyIdle();
    }

    // Stop at each step before the first message is read, for both commands: the fetch ends as
    // quietly as it was stopped, and not one FETCH goes out. The step is known by the component's
    // last text while it waits (each operation leaves its own).
    void stopBeforeTheFirstMessageIsQuiet_data() {
        QTest::addColumn<bool>("getSome");
        QTest::addColumn<bool>("afterDialog"); // counted from the range dialog's close on
        QTest::addColumn<QString>("after");    // the last text left when the stopped wait runs
        QTest::addColumn<int>("occurrence");
        QTest::newRow("Get All, connecting") << false << false << "Command: not connected." << 1;
        QTest::newRow("Get All, identifying") << false << false << "Connect " << 1;
        QTest::newRow("Get All, logging in") << false << false << "ID:" << 1;
        QTest::newRow("Get All, counting") << false << false << "Login:" << 1;
        QTest::newRow("Get All, reading's connection") << false << false << "Select " << 1;
        QTest::newRow("Get All, reading's login") << false << false << "ID:" << 2;
        QTest::newRow("Get All, reading's select") << false << false << "Login:" << 2;
        QTest::newRow("Get Some, connecting") << true << false << "Command: not connected." << 1;
        QTest::newRow("Get Some, logging in") << true << false << "ID:" << 1;
        QTest::newRow("Get Some, counting") << true << false << "Login:" << 1;
        QTest::newRow("Get Some, counting again") << true << false << "Select " << 1;
        QTest::newRow("Get Some, reading's connection") << true << true << "Select " << 1;
        QTest::newRow("Get Some, reading's select") << true << true << "Login:" << 1;
    }
    void stopBeforeTheFirstMessageIsQuiet() {
        QFETCH(bool, getSome);
        QFETCH(bool, afterDialog);
        QFETCH(QString, after);
        QFETCH(int, occurrence);
        MessageBoxRecorder boxes;
        SuitePushButton* button = getSome ? form_->PushButton2 : form_->PushButton10;
        ImapComponent& imap = *form_->ChilkatImap1;
        imap.Disconnect();
        imap.SendRawCommand(QStringLiteral("NOOP")); // not connected: a known last text
        imap.tuning().stats = {};
        int seen = 0;
        QString previous;
        bool stopped = false;
        bool counting = !afterDialog;
        auto hook = connect(&imap, &ImapComponent::AbortCheck, this, [&](int*) {
            const QString now = imap.LastErrorText();
            if (stopped || !counting || now == previous)
                return;
            previous = now;
            if (now.startsWith(after) && ++seen == occurrence) {
                stopped = true;
                button->click(); // Stop
            }
        });
        whenRangeDialogShows([&](Form2& dlg) {
            counting = true;
            QTest::mouseClick(dlg.PushButton1, Qt::LeftButton);
        });
        button->click();
        disconnect(hook);
        for (QTimer* t : findChildren<QTimer*>())
            t->deleteLater();
        QVERIFY2(stopped, qPrintable(previous));
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.texts().join(" | ")));
        QCOMPARE(form_->ListView1->Count(), 0);
        QCOMPARE(imap.tuning().stats.fetchesSent, 0);
        verifyIdle();
    }

    // A click while an earlier read unwinds never starts a read inside it: a double-click is a start
    // and a Stop; a start right after a Stop waits for the stopped read, then runs whole.
    void oneReadAtATime_data() {
        QTest::addColumn<QString>("sequence");
        QTest::newRow("double-click") << "double-click";
        QTest::newRow("Stop, then the same button") << "same";
        QTest::newRow("Stop, then the other button") << "other";
    }
    // The message numbers of the error log's FETCH entries, cut where a new read starts over.
    QList<QList<int>> fetchRuns() const {
        QFile f(QDir(programFolder_.path()).filePath(QStringLiteral("errorlog.txt")));
        QList<QList<int>> runs;
        if (!f.open(QIODevice::ReadOnly))
            return runs;
        const QRegularExpression entry(QStringLiteral(" : FETCH (\\d+):"));
        auto it = entry.globalMatch(QString::fromUtf8(f.readAll()));
        int previous = INT_MAX;
        while (it.hasNext()) {
            const int n = it.next().captured(1).toInt();
            if (n <= previous)
                runs.append(QList<int>{});
            runs.last().append(n);
            previous = n;
        }
        return runs;
    }

    void oneReadAtATime() {
        QFETCH(QString, sequence);
        MessageBoxRecorder boxes;
        QFile::remove(QDir(programFolder_.path()).filePath(QStringLiteral("errorlog.txt")));
        if (sequence == QLatin1String("double-click")) {
            QTimer::singleShot(0, this, [&] { form_->PushButton10->click(); });
        } else {
            atRow(3, [&] {
                form_->PushButton10->click(); // Stop
                (sequence == QLatin1String("same") ? form_->PushButton10 : form_->PushButton2)->click();
            });
            whenRangeDialogShows([&](Form2& dlg) {
                dlg.Text1[0]->setText("2");
                dlg.Text1[1]->setText("4");
                QTest::mouseClick(dlg.PushButton1, Qt::LeftButton);
            });
        }
        form_->PushButton10->click();
        for (QTimer* t : findChildren<QTimer*>())
            t->deleteLater();
        verifyIdle();
        const QList<QList<int>> runs = fetchRuns();
        if (sequence == QLatin1String("double-click")) {
            QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.texts().join(" | ")));
            QCOMPARE(form_->ListView1->Count(), 0);
            QCOMPARE(runs.size(), 0);
            return;
        }
        // The stopped read fetched from 1 and ended; then the second read, whole.
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].first(), 1);
        if (sequence == QLatin1String("same")) {
            QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.texts().join(" | ")));
            QCOMPARE(runs[1], (QList<int>{1, 2, 3, 4, 5, 6}));
            QCOMPARE(subjects().size(), inbox_.size());
        } else {
            QCOMPARE(boxes.texts(), QStringList{"Done."});
            QCOMPARE(runs[1], (QList<int>{2, 3, 4}));
            QCOMPARE(subjects(), (QStringList{"LUNCH TOMORROW", "Weekly news", "Hi"}));
        }
    }

    // A box left open while the component waits (here on a link whose every message is a round trip)
    // does not count as the server's silence, however long it stays open.
    void longDialogDuringReadCostsNothing() {
        MessageBoxRecorder boxes;
        ImapComponent& imap = *form_->ChilkatImap1;
        imap.tuning().depth = 1;
        imap.tuning().idleTimeoutMs = 300;
        QMetaObject::Connection hook;
        atRow(2, [&] {
            hook = connect(&imap, &ImapComponent::AbortCheck, this, [&](int*) {
                disconnect(hook);
                QEventLoop box; // open for three times the time-out
                QTimer::singleShot(900, &box, &QEventLoop::quit);
                box.exec();
            });
        });
        form_->PushButton10->click();
        imap.tuning() = ImapTuning{};
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.texts().join(" | ")));
        QCOMPARE(subjects().size(), inbox_.size());
        verifyIdle();
    }

    // The error log's entries, in order.
    QStringList logEntries() const {
        QFile f(QDir(programFolder_.path()).filePath(QStringLiteral("errorlog.txt")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out =
            QString::fromUtf8(f.readAll()).split(QString(52, QLatin1Char('*')), Qt::SkipEmptyParts);
        for (QString& e : out)
            e = e.trimmed();
        out.removeAll(QString());
        return out;
    }

    // A dropped or silent connection while it opens or in the middle of "Get All Emails" on a folder of 200
    // messages (6.6 MB), through a proxy that makes the fault: the reading picks up where it was, and every
    // message is listed exactly once; when it cannot go on, one box says so and the rows stay.
    void connectionFaultsDuringAFetch_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<qint64>("afterBytes");
        QTest::addColumn<bool>("thenRefuse"); // the server is gone for good
        QTest::addColumn<int>("connections"); // the proxy accepts, the count and its two readings
        QTest::addColumn<int>("struck");      // the connection the fault strikes
        using F = FaultProxy::Fault;
        QTest::newRow("reset after 1 MB") << int(F::Reset) << qint64(1 << 20) << false << 3 << 2;
        QTest::newRow("reset after 5 MB") << int(F::Reset) << qint64(5 << 20) << false << 3 << 2;
        QTest::newRow("silent after 1 MB") << int(F::Cut) << qint64(1 << 20) << false << 3 << 2;
        QTest::newRow("short stall") << int(F::Stall) << qint64(1 << 20) << false << 2 << 2;
        QTest::newRow("reconnect refused") << int(F::Reset) << qint64(2 << 20) << true << 2 << 2;
        // While a connection still opens (handshake to EXAMINE): opened again, nothing read twice.
        QTest::newRow("count's reset after 1,205 bytes") << int(F::Reset) << qint64(1205) << false << 3 << 1;
        QTest::newRow("reading's reset after 1,205 bytes")
            << int(F::Reset) << qint64(1205) << false << 3 << 2;
        QTest::newRow("reading's reset after 1,407 bytes")
            << int(F::Reset) << qint64(1407) << false << 3 << 2;
    }
    void connectionFaultsDuringAFetch() {
        QFETCH(int, fault);
        QFETCH(qint64, afterBytes);
        QFETCH(bool, thenRefuse);
        QFETCH(int, connections);
        QFETCH(int, struck);
        choose(form_->Option7); // Spam: the large folder
        static QStringList whole;
        if (whole.isEmpty()) { // a reading without faults, to compare with
            MessageBoxRecorder boxes;
            form_->PushButton10->click();
            whole = subjects();
            QCOMPARE(whole.size(), kLargeFolder);
        }
        FaultProxy proxy(server_.port());
        QVERIFY(proxy.start());
        proxy.rule.fault = FaultProxy::Fault(fault);
        proxy.rule.afterBytes = afterBytes;
        proxy.rule.onConnection = struck;
        proxy.rule.stallMs = 200;
        proxy.rule.thenRefuse = thenRefuse;
        qputenv("BRACKENLOOM_IMAP_SERVER", proxy.serverSpec().toLocal8Bit());
        ImapTuning& t = form_->ChilkatImap1->tuning();
        // Far from the 200 ms stall, so a loaded machine cannot take the stall for a lost connection.
        t.noopAfterMs = 2500;
        t.noopAnswerMs = 2500;
        t.retryDelaysMs = {10, 20, 40};
        QFile::remove(QDir(programFolder_.path()).filePath(QStringLiteral("errorlog.txt")));

        MessageBoxRecorder boxes;
        form_->PushButton10->click();
        qputenv("BRACKENLOOM_IMAP_SERVER", server_.serverSpec().toLocal8Bit());
        QVERIFY(proxy.struck);
        QCOMPARE(proxy.connections, connections);
        verifyIdle();
        const QStringList log = logEntries();
        const QStringList listed = subjects();
        if (thenRefuse) {
            QCOMPARE(boxes.boxes.size(), 1);
            const QString text = boxes.boxes[0].text;
            const QString head = QStringLiteral("Reading stopped after %1 of %2 messages: ")
                                     .arg(listed.size())
                                     .arg(kLargeFolder);
            QVERIFY2(text.startsWith(head) && text.endsWith(QLatin1Char('.')), qPrintable(text));
            QVERIFY2(!text.contains(server_.password()), qPrintable(text));
            QVERIFY(listed.size() > 0 && listed.size() < kLargeFolder);
            QCOMPARE(listed, whole.mid(0, listed.size()));
            return;
        }
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.texts().join(" | ")));
        QCOMPARE(listed, whole);
        // One entry per fetch made: a message fetched again after the drop has two.
        int read = 0;
        for (const QString& e : log)
            read += e.contains(QLatin1String(" bytes, OK"));
        QCOMPARE(read, kLargeFolder);
        QCOMPARE(log.size() > kLargeFolder, connections == 3 && afterBytes >= (1 << 20));
    }

    // While the reading waits to try the server again, the window stays alive and Stop ends the
    // wait at once, quietly: the rows stay, no box.
    void stopWhileWaitingToReconnect() {
        choose(form_->Option7);
        FaultProxy proxy(server_.port());
        QVERIFY(proxy.start());
        proxy.rule.fault = FaultProxy::Fault::Reset;
        proxy.rule.afterBytes = 1 << 20;
        proxy.rule.onConnection = 2;
        proxy.rule.thenRefuse = true;
        qputenv("BRACKENLOOM_IMAP_SERVER", proxy.serverSpec().toLocal8Bit());
        form_->ChilkatImap1->tuning().retryDelaysMs = {60000};
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (proxy.struck && form_->PushButton10->Caption() == QStringLiteral("Stop"))
                QTimer::singleShot(100, this, [&] { form_->PushButton10->click(); });
            if (proxy.struck)
                poll.stop();
        });
        poll.start(10);
        MessageBoxRecorder boxes;
        QElapsedTimer t;
        t.start();
        form_->PushButton10->click();
        QVERIFY2(t.elapsed() < 30000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(proxy.struck);
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.texts().join(" | ")));
        QVERIFY(form_->ListView1->Count() > 0);
        verifyIdle();
    }

    void unwritableErrorLog() {
        // A folder where the log file should be: the open fails for every user, root included.
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("errorlog.txt")));
        Platform::SetProgramFolder(folder.path());

        MessageBoxRecorder boxes;
        form_->PushButton10->click();
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Application Error"));
        QVERIFY2(boxes.boxes[0].text.startsWith(QStringLiteral(
                     "clsChilkatIMAP component failure\r\nin Brackenloom11/7/2013.Form1.PushButton10_Click "
                     "at line 180\r\r")),
                 qPrintable(boxes.boxes[0].text));
        QCOMPARE(form_->ListView1->Count(), 0);
        verifyIdle();

        boxes.clear();
        whenRangeDialogShows([&](Form2& dlg) { QTest::mouseClick(dlg.PushButton1, Qt::LeftButton); });
        form_->PushButton2->click();
        QCOMPARE(boxes.boxes.size(), 2);
        QVERIFY2(boxes.boxes[0].text.startsWith(QStringLiteral(
                     "clsChilkatIMAP component failure\r\nin Brackenloom11/7/2013.Form1.PushButton2_Click "
                     "at line 184\r\r")),
                 qPrintable(boxes.boxes[0].text));
        QCOMPARE(boxes.boxes[1].text, QStringLiteral("Done."));
        verifyIdle();
    }

    void closingTheWindowDuringAFetchEndsTheProcess() {
        MessageBoxRecorder boxes;
        choose(form_->Option4);
        exits_.clear();
        atRow(2, [&] {
            form_->close();
            QCOMPARE(exits_, QList<int>{0});
            // The hook returns in tests: let the fetch end so the next test starts idle.
            form_->PushButton10->click();
        });
        form_->PushButton10->click();
        QCOMPARE(exits_, QList<int>{0});
    }
};

const QString FetchE2ETest::kEmpty = QStringLiteral("There are no emails in the Folder you selected.");

QTEST_MAIN(FetchE2ETest)
#include "test_fetch_e2e.moc"
