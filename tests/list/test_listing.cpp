/*
 * Drives the main window's listing through a real session object: each test emits the session's
 * MailExtractListing or ScrapProgress signal, then checks the window's list view, the shared
 * EmailCollection array and the progress bar. init builds a fresh Form1 with six named columns,
 * attaches a new session with SetSession and gives EmailCollection an upper bound of three. Each
 * test therefore starts from an empty list and a three-record array. raise fills in the event's
 * fixed date and final argument, so tests supply only the sender, name, address, subject and
 * bodies.
 */
#include "AppError.h"
#include "MessageBoxRecorder.h"
#include "Platform.h"
#include "Form1.h"
#include "SuiteProgressBar.h"
#include "clsChilkatIMAP.h"
#include "EmailCollection.h"

#include <QTemporaryDir>
#include <QtTest>

// The window's handlers of the session's events, raised through a real session object.
class ListingTest : public QObject {
    Q_OBJECT
    QTemporaryDir programFolder_;
    // Replaced in init before every test, so list rows and the progress bar never carry over from
    // one test to the next.
    std::unique_ptr<Form1> form_;
    // Shared with the window through SetSession. The test keeps its own reference so it can still
    // emit signals after the window has let go of it.
    std::shared_ptr<clsChilkatIMAP> session_;

    void raise(const QString& from, const QString& name, const QString& address, const QString& subject,
               const QString& plain, const QString& html = {}) {
        // The date is fixed so that tests can compare the first column's text against it.
        Q_EMIT session_->MailExtractListing(from, name, address, subject,
                                            QStringLiteral("1/2/2023 9:00:00 AM"), plain, html, 1);
    }

private Q_SLOTS:
    // The program folder is a temporary directory that lives as long as the test object.
    void initTestCase() { Platform::SetProgramFolder(programFolder_.path()); }

    void init() {
        form_ = std::make_unique<Form1>();
        // The columns are added in this order so that SubItem index 4 is the subject and index 5
        // the body, which is how the later checks read them.
        for (const char* t : {"Received Date", "From", "From Name", "From Address", "Subject", "Body"})
            form_->ListView1->AddColumn(QString::fromLatin1(t));
        session_ = std::make_shared<clsChilkatIMAP>();
        form_->SetSession(session_);
        // With an upper bound of three, the fourth listed message has no record to fill, which
        // aRowBeyondTheArrayIsAnError relies on.
        EmailCollection.ReDim(3);
    }

    // A match found only in the separate name field or only in the address field does not list the
    // message. The third event is listed because "Zed" appears in its From text, and its record
    // still keeps the display name.
    void displayNameAndAddressAreNotSearchedOnTheirOwn() {
        form_->txtSearch->setText(QStringLiteral("Zed"));
        raise("z@example.com", "Zed Zebra", "z@example.com", "hello", "body");
        form_->txtSearch->setText(QStringLiteral("zebra.org"));
        raise("Zed <zed@example.com>", "Zed", "zed@zebra.org", "hello", "body");
        QCOMPARE(form_->ListView1->Count(), 0);
        form_->txtSearch->setText(QStringLiteral("Zed"));
        raise("Zed <zed@example.com>", "Zed", "zed@example.com", "hello", "body");
        QCOMPARE(form_->ListView1->Count(), 1);
        // Records are indexed from 1, so the first listed row's record is EmailCollection(1).
        QCOMPARE(EmailCollection(1).s_FromName, QStringLiteral("Zed"));
    }

    // The leading blank of " x" is kept in the filter. Subject "x" and body "xx" contain no " x",
    // so they are not listed, while the subject "see x here" does contain it.
    void filterIsNotTrimmed() {
        form_->txtSearch->setText(QStringLiteral(" x"));
        raise("a@b.c", "", "a@b.c", "x", "xx");
        QCOMPARE(form_->ListView1->Count(), 0);
        raise("a@b.c", "", "a@b.c", "see x here", "");
        QCOMPARE(form_->ListView1->Count(), 1);
    }

    // After SetSession(nullptr), neither a listing event nor a progress event may change the list
    // or the bar, even though the session still emits them.
    void noEventsAfterTheSessionIsReleased() {
        form_->SetSession(nullptr);
        raise("a@b.c", "", "a@b.c", "s", "b");
        Q_EMIT session_->ScrapProgress(50);
        QCOMPARE(form_->ListView1->Count(), 0);
        QCOMPARE(form_->ProgressBar1->Value(), 0);
    }

    // The bar's text is built from the session's current location and record count, not from the
    // signal's argument. The argument sets only the value, and the maximum stays 100.
    void progressNamesTheMessageOfTheRange() {
        session_->setCurrentLocation(7);
        session_->setMaxRecord(9);
        Q_EMIT session_->ScrapProgress(42);
        QCOMPARE(form_->ProgressBar1->Text(), QStringLiteral("Reading mail 7 of 9"));
        QCOMPARE(form_->ProgressBar1->Value(), 42);
        QCOMPARE(form_->ProgressBar1->Max(), 100);
    }

    void aRowBeyondTheArrayIsAnError() {
        // The array is never grown while reading: the fourth row has no record and the error goes
        // back to whoever raised the event (the reading, which then stops).
        for (int i = 0; i < 3; ++i)
            raise("a@b.c", "", "a@b.c", QString::number(i), "b");
        try {
            raise("a@b.c", "", "a@b.c", "4", "b");
            QFAIL("no error");
        } catch (const AppError& e) {
            QCOMPARE(e.number(), 9L);
        }
        QCOMPARE(EmailCollection.UBound(), 3);
        // The row without a record shows its date alone, unticked; the rows before it are whole.
        QCOMPARE(form_->ListView1->Count(), 4);
        QCOMPARE(form_->ListView1->Text(4), QStringLiteral("1/2/2023 9:00:00 AM"));
        QCOMPARE(form_->ListView1->SubItem(4, 4), QString());
        QVERIFY(!form_->ListView1->Checked(4));
        for (int r = 1; r <= 3; ++r) {
            QVERIFY(form_->ListView1->Checked(r));
            // Rows and records count from 1 while the subjects were numbered from 0, hence r - 1.
            QCOMPARE(form_->ListView1->SubItem(r, 4), QString::number(r - 1));
            QCOMPARE(form_->ListView1->SubItem(r, 5), QStringLiteral("b"));
            QCOMPARE(EmailCollection(r).s_Subject, QString::number(r - 1));
        }
    }

    // The bar's text and value must be exact after every event, while actual repaints are held to
    // about one per kRepaintMs. The last value must still reach the screen once events stop.
    void progressIsExactAtOnceAndDrawnAtABarsPace() {
        // Counts the bar's paint events and records the text at the latest one. eventFilter
        // returns false, so no event is consumed.
        struct PaintCounter : QObject {
            int paints = 0;
            QString drawnText; // what the bar showed at its latest paint
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Paint) {
                    ++paints;
                    drawnText = static_cast<SuiteProgressBar*>(o)->Text();
                }
                return false;
            }
        } counter;
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        // Waiting two repaint periods lets the paints from showing the window finish before the
        // counter is installed.
        QTest::qWait(2 * SuiteProgressBar::kRepaintMs);
        form_->ProgressBar1->installEventFilter(&counter);
        session_->setMaxRecord(500);
        QElapsedTimer clock;
        clock.start();
        int events = 0;
        // Runs at least 500 events and continues until five repaint periods have passed, so even a
        // fast loop lasts long enough for paints. Past 500 the location exceeds the maximum; for
        // example, i = 600 still expects "Reading mail 600 of 500" and value 120.
        for (int i = 1; i <= 500 || clock.elapsed() < 5 * SuiteProgressBar::kRepaintMs; ++i, ++events) {
            session_->setCurrentLocation(i);
            Q_EMIT session_->ScrapProgress(i / 5);
            QCOMPARE(form_->ProgressBar1->Text(), QStringLiteral("Reading mail %1 of 500").arg(i));
            QCOMPARE(form_->ProgressBar1->Value(), i / 5);
        }
        const qint64 spent = clock.elapsed();
        const int during = counter.paints;
        // Some drawing while the values change, but not one per event.
        QVERIFY2(during >= 1, qPrintable(QString::number(during)));
        // Allows one paint per elapsed period plus two. For example, if kRepaintMs were 50 and 260
        // ms were spent, 260 / 50 = 5 in integer division, so at most 7 paints pass.
        QVERIFY2(during <= spent / SuiteProgressBar::kRepaintMs + 2,
                 qPrintable(
                     QStringLiteral("%1 paints in %2 ms for %3 events").arg(during).arg(spent).arg(events)));
        // The last change is on screen soon after, without further events.
        const QString last = form_->ProgressBar1->Text();
        // No events come after the loop, so only a deferred repaint can bring the final text to
        // the screen; it gets four periods to do so.
        QTRY_COMPARE_WITH_TIMEOUT(counter.drawnText, last, 4 * SuiteProgressBar::kRepaintMs);
        const int settled = counter.paints;
        // Three quiet periods without a new paint show that the deferred repaint stops once the
        // screen has caught up.
        QTest::qWait(3 * SuiteProgressBar::kRepaintMs);
        QCOMPARE(counter.paints, settled); // nothing more to draw
    }
};

// QTEST_MAIN creates the QApplication the window needs before any slot runs.
QTEST_MAIN(ListingTest)
#include "test_listing.moc"
