/*
 * Tests the modal range dialog Form2 by scheduling actions on a zero-delay timer that fires inside
 * Show's modal loop. After Show returns, each test checks what the dialog wrote into the session
 * and into the RangeConfirmed and ShowDoneNotice flags. init gives the session location -7 and
 * record count -9 and sets both flags opposite to what the dialog should leave, so an untouched
 * value is easy to recognise. MessageBoxRecorder collects each message box shown while it exists,
 * and tests compare them by text, title and style. Form2 comes from Instance(), so run sets its
 * session and maximum before every Show.
 */
#include "MessageBoxRecorder.h"
#include "Platform.h"
#include "ProgramValues.h"
#include "Twips.h"
#include "Form1.h"
#include "SuitePushButton.h"
#include "clsChilkatIMAP.h"
#include "Form2.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// The "Get Some Emails" range dialog, driven through its own widgets while it is modal.
class RangeDialogTest : public QObject {
    Q_OBJECT
    QTemporaryDir programFolder_;
    // Recreated in init; withoutSessionEachWriteIsReported resets it, so the dialog receives an
    // empty pointer.
    std::shared_ptr<clsChilkatIMAP> session_;
    // Set by run only when it had to close the dialog itself, which lets a test tell whether
    // Continue closed it.
    bool forcedClose_ = false;

    static const QString kFromMessage;
    // The To message names the folder size; toMessage(250) ends with "less than or equal to 250!".
    static QString toMessage(int max) {
        return QStringLiteral("Please input max value greater than zero (0) and less than or equal to ") +
               QString::number(max) + QStringLiteral("!");
    }

    // Shows the dialog for a folder of max messages; actions run while it is open. A dialog the
    // actions leave open is closed by its close box so that the test cannot hang.
    void run(int max, const std::function<void(Form2&)>& actions) {
        Form2& dlg = Form2::Instance();
        dlg.setChilkatIMAP(session_);
        dlg.setMaxMessage(max);
        forcedClose_ = false;
        // The timer fires only once an event loop runs, which is inside Show's modal loop, so the
        // actions see the dialog open. Capturing by reference holds because this frame stays alive
        // until Show returns.
        QTimer::singleShot(0, [&] {
            QVERIFY(dlg.isVisible());
            QVERIFY(dlg.isModal());
            actions(dlg);
            if (dlg.isVisible()) {
                forcedClose_ = true;
                dlg.close();
            }
        });
        dlg.Show(nullptr);
        // Whichever way the dialog was closed, it must be hidden once Show returns.
        QVERIFY(!dlg.isVisible());
    }

    static void type(Form2& dlg, const QString& from, const QString& to) {
        dlg.Text1[0]->setText(from);
        dlg.Text1[1]->setText(to);
    }
    // A real mouse click, so the button's own click handling runs.
    static void clickContinue(Form2& dlg) { QTest::mouseClick(dlg.PushButton1, Qt::LeftButton); }
    // A mouse movement without buttons, delivered as the window system would (propagation included).
    static void hover(QWidget* w, QPoint at = QPoint(3, 3)) {
        // The screen position is derived from the widget, so the event's local and global
        // coordinates agree.
        QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }

private Q_SLOTS:
    void initTestCase() { Platform::SetProgramFolder(programFolder_.path()); }

    void init() {
        session_ = std::make_shared<clsChilkatIMAP>();
        // Impossible values, so a test can tell whether the dialog wrote to the session.
        session_->setCurrentLocation(-7);
        session_->setMaxRecord(-9);
        // Both flags start opposite to the state the dialog should leave: the load lowers
        // RangeConfirmed and closing raises ShowDoneNotice.
        RangeConfirmed = true;
        ShowDoneNotice = false;
    }

    // Checks the initial state: a fixed size with only a close box, From showing 1 and To showing
    // the maximum, and To focused with its text selected.
    void opensWithTheWholeFolderProposed() {
        MessageBoxRecorder boxes;
        run(250, [&](Form2& dlg) {
            QCOMPARE(dlg.windowTitle(), QStringLiteral("Get Some Emails"));
            QCOMPARE(dlg.size(), QSize(280, 136));
            QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
            QVERIFY(!(dlg.windowFlags() & Qt::WindowMinimizeButtonHint));
            QVERIFY(!(dlg.windowFlags() & Qt::WindowMaximizeButtonHint));
            QVERIFY(dlg.windowFlags() & Qt::WindowCloseButtonHint);
            QVERIFY(!dlg.windowIcon().isNull());
            QCOMPARE(dlg.Label1[0]->text(), QStringLiteral("From:"));
            QCOMPARE(dlg.Label1[1]->text(), QStringLiteral("To (Max of 250)"));
            QCOMPARE(dlg.Text1[0]->text(), QStringLiteral("1"));
            QCOMPARE(dlg.Text1[1]->text(), QStringLiteral("250"));
            QCOMPARE(dlg.Text1[1]->selectedText(), QStringLiteral("250"));
            QCOMPARE(dlg.PushButton1->Caption(), QStringLiteral("Continue"));
            QCOMPARE(dlg.Text1[1]->geometry(), TwipsRect(2160, 660, 1515, 375));
            QCOMPARE(dlg.PushButton1->geometry(), TwipsRect(540, 1320, 3135, 435));
            QVERIFY(!RangeConfirmed); // lowered by the load

            // Focus in To; Tab goes to From, then to Continue.
            QCOMPARE(dlg.focusWidget(), dlg.Text1[1]);
            QCOMPARE(dlg.Text1[1]->nextInFocusChain(), dlg.Text1[0]);
            // Widgets that take no focus are skipped, so only the next focusable widget after From
            // is compared.
            QWidget* afterFrom = dlg.Text1[0]->nextInFocusChain();
            while (afterFrom && afterFrom->focusPolicy() == Qt::NoFocus)
                afterFrom = afterFrom->nextInFocusChain();
            QCOMPARE(afterFrom, static_cast<QWidget*>(dlg.PushButton1));
        });
        QVERIFY(forcedClose_);
        QVERIFY(boxes.boxes.isEmpty());
    }

    // Each bad From is refused with the From message even though To is bad too, so From is checked
    // first and alone on each click.
    void fromMustBeGreaterThanZero() {
        MessageBoxRecorder boxes;
        // " - 0.5" reads as -0.5 because blanks are skipped, and the empty text and "abc" read as
        // 0, so every entry fails the above-zero check.
        const QStringList bad = {"0", "", "abc", "-3", " - 0.5"};
        run(250, [&](Form2& dlg) {
            for (const QString& from : bad) {
                type(dlg, from, "0"); // To is wrong too: only the From message shows
                clickContinue(dlg);
                QVERIFY2(dlg.isVisible(), qPrintable(from));
                QCOMPARE(dlg.Text1[0]->text(), from); // what was typed stays
            }
        });
        // One box per refused click, all with the From text.
        QCOMPARE(boxes.boxes.size(), bad.size());
        for (const auto& b : boxes.boxes) {
            QCOMPARE(b.text, kFromMessage);
            QCOMPARE(b.style, 48);
            QCOMPARE(b.title, QStringLiteral("Brackenloom"));
        }
        // Refused clicks write nothing, so the session keeps the values from init.
        QVERIFY(!RangeConfirmed);
        QCOMPARE(session_->CurrentLocation(), -7);
        QCOMPARE(session_->MaxRecord(), -9);
        QVERIFY(ShowDoneNotice); // the close box unloads it too
    }

    // To is compared before rounding. For example, 250.4 would round to 250 but is still above 250
    // and refused, and 1e999 reads as infinity.
    void toMustLieWithinTheFolder() {
        MessageBoxRecorder boxes;
        const QStringList bad = {"0", "-1", "251", "250.4", "1e999"};
        run(250, [&](Form2& dlg) {
            for (const QString& to : bad) {
                type(dlg, "1", to);
                clickContinue(dlg);
                QVERIFY2(dlg.isVisible(), qPrintable(to));
            }
            // A valid range closes the dialog by itself, so forcedClose_ stays false.
            type(dlg, "1", "250");
            clickContinue(dlg);
        });
        QVERIFY(!forcedClose_);
        QCOMPARE(boxes.boxes.size(), bad.size());
        for (const auto& b : boxes.boxes) {
            QCOMPARE(b.text, toMessage(250));
            QCOMPARE(b.style, 48);
        }
        QVERIFY(RangeConfirmed);
        QCOMPARE(session_->CurrentLocation(), 1);
        QCOMPARE(session_->MaxRecord(), 250);
    }

    // Accepted values are written after rounding half to even. From is only checked for being
    // above zero, so a From after To, or beyond the folder size, is written as typed.
    void writesRoundedValues_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("half to even down") << "2.5"
                                           << "249.5" << 2 << 250;
        QTest::newRow("half to even up") << "3.5"
                                         << "10" << 4 << 10;
        QTest::newRow("letters after digits") << "12abc"
                                              << "20xyz" << 12 << 20;
        QTest::newRow("blank between digits") << "1 0"
                                              << " 2 0 " << 10 << 20;
        QTest::newRow("from after to is kept") << "50"
                                               << "10" << 50 << 10;
        QTest::newRow("from beyond the count") << "900"
                                               << "250" << 900 << 250;
        // &H10 is 16 and &O20 is 2*8 = 16.
        QTest::newRow("hexadecimal") << "&H10"
                                     << "&O20" << 16 << 16;
    }
    void writesRoundedValues() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, first);
        QFETCH(int, last);
        MessageBoxRecorder boxes;
        run(250, [&](Form2& dlg) {
            type(dlg, from, to);
            clickContinue(dlg);
        });
        QVERIFY(!forcedClose_);
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.texts().join('|')));
        QVERIFY(RangeConfirmed);
        QVERIFY(ShowDoneNotice);
        QCOMPARE(session_->CurrentLocation(), first);
        QCOMPARE(session_->MaxRecord(), last);
    }

    // A From of 3000000000 passes the above-zero check but overflows when rounded to int. The
    // error is shown in an Application Error box and the location stays at -7, yet To is still
    // written and the range is confirmed.
    void fromBeyond32BitsIsReportedAndTheRestStillRuns() {
        MessageBoxRecorder boxes;
        run(250, [&](Form2& dlg) {
            type(dlg, "3000000000", "40");
            clickContinue(dlg);
        });
        QVERIFY(!forcedClose_);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Application Error"));
        QCOMPARE(boxes.boxes[0].style, 48);
        QVERIFY2(boxes.boxes[0].text.startsWith(
                     "Overflow\r\nin Brackenloom11/7/2013.Form3.PushButton1_Click at line 108\r\r"),
                 qPrintable(boxes.boxes[0].text));
        QCOMPARE(session_->CurrentLocation(), -7); // unchanged
        QCOMPARE(session_->MaxRecord(), 40);
        QVERIFY(RangeConfirmed);
    }

    // With no session, each of the two writes raises its own error and both are reported, and the
    // dialog still confirms the range.
    void withoutSessionEachWriteIsReported() {
        MessageBoxRecorder boxes;
        session_.reset();
        run(5, [&](Form2& dlg) {
            type(dlg, "1", "5");
            clickContinue(dlg);
        });
        QCOMPARE(boxes.boxes.size(), 2);
        QVERIFY(boxes.boxes[0].text.contains("at line 108"));
        QVERIFY(boxes.boxes[1].text.contains("at line 110"));
        QVERIFY(boxes.boxes[1].text.startsWith("Object variable or With block variable not set\r\n"));
        QVERIFY(RangeConfirmed);
    }

    // Closing by the close box after typing a valid range writes nothing to the session and
    // confirms nothing, though ShowDoneNotice is still raised.
    void closeBoxLeavesTheSessionAlone() {
        MessageBoxRecorder boxes;
        run(30, [&](Form2& dlg) {
            type(dlg, "5", "10");
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(dlg.Text1[1], &esc);
            QVERIFY(dlg.isVisible()); // no Cancel button: Escape does nothing
            dlg.close();
        });
        QVERIFY(!forcedClose_);
        QVERIFY(!RangeConfirmed);
        QVERIFY(ShowDoneNotice);
        QCOMPARE(session_->CurrentLocation(), -7);
        QCOMPARE(session_->MaxRecord(), -9);
        QVERIFY(boxes.boxes.isEmpty());
    }

    // A second Show starts from the default layout. The earlier typing is gone, and the fields and
    // the label follow the new maximum.
    void reopensFromItsLayout() {
        MessageBoxRecorder boxes;
        run(30, [&](Form2& dlg) {
            type(dlg, "5", "10");
            clickContinue(dlg);
        });
        QCOMPARE(session_->CurrentLocation(), 5);
        run(12, [&](Form2& dlg) {
            QCOMPARE(dlg.Text1[0]->text(), QStringLiteral("1"));
            QCOMPARE(dlg.Text1[1]->text(), QStringLiteral("12"));
            QCOMPARE(dlg.Label1[1]->text(), QStringLiteral("To (Max of 12)"));
            QVERIFY(!RangeConfirmed);
        });
        QVERIFY(forcedClose_);
    }

    // Each hover is sent to one widget. The pointer is Custom after a move on the button and
    // Default after a move on a text field or on the form itself.
    void pointerFollowsTheMouse() {
        MessageBoxRecorder boxes;
        run(3, [&](Form2& dlg) {
            QCOMPARE(dlg.mousePointer(), MousePointer::Default);
            hover(dlg.PushButton1, QPoint(5, 5));
            QCOMPARE(dlg.mousePointer(), MousePointer::Custom);
            // Without the cursor file the custom shape is the arrow.
            QCOMPARE(dlg.PushButton1->cursor().shape(), Qt::ArrowCursor);
            hover(dlg.Label1[0], QPoint(3, 3));
            QCOMPARE(dlg.mousePointer(), MousePointer::Custom); // labels keep the last shape
            hover(dlg.Text1[0], QPoint(3, 3));
            QCOMPARE(dlg.mousePointer(), MousePointer::Default);
            QCOMPARE(dlg.Text1[0]->cursor().shape(), Qt::IBeamCursor);
            hover(dlg.PushButton1, QPoint(6, 6));
            QCOMPARE(dlg.mousePointer(), MousePointer::Custom);
            hover(&dlg, QPoint(2, 2));
            QCOMPARE(dlg.mousePointer(), MousePointer::Default);
        });
    }
};

// Shown when From is not above zero; unlike the To message, it does not name the maximum.
const QString RangeDialogTest::kFromMessage = QStringLiteral("Please input a value greater than zero!");

// QTEST_MAIN supplies the QApplication that the dialog's widgets and modal loop need.
QTEST_MAIN(RangeDialogTest)
#include "test_range_dialog.moc"
