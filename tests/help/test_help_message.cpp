/*
 * Clicks the Help button on a loaded main window and checks the single box it raises: its title,
 * its style, nine paragraphs separated by CR CR, and exact equality with HelpText(). Before the
 * click, two rows and a user name are set, and the test confirms afterwards that Help left them as
 * they were.
 */
#include "MessageBoxRecorder.h"
#include "Platform.h"
#include "Form1.h"
#include "HelpMessage.h"

#include <QTemporaryDir>
#include <QtTest>

// "Help", through the real button.
class HelpMessageTest : public QObject {
    Q_OBJECT
    QTemporaryDir config_;

private Q_SLOTS:
    void initTestCase() {
        // Points the config home at the temporary folder so anything the form reads or writes
        // there stays out of the real user's settings.
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        Platform::SetDraw([] { return 1; });
    }

    void helpShowsTheEightParagraphsAndTodaysNinth() {
        MessageBoxRecorder boxes;
        Form1 form;
        form.Form_Load();
        form.ListView1->AddRow(QStringLiteral("row 1"));
        form.ListView1->AddRow(QStringLiteral("row 2"));
        form.Text1->setText("user");
        // Drops any boxes raised while the form loaded, so only the click's boxes are counted.
        boxes.clear();
        QTest::mouseClick(form.PushButton8, Qt::LeftButton);
        QCOMPARE(boxes.boxes.size(), 1);
        const auto& box = boxes.boxes.first();
        QCOMPARE(box.title, QStringLiteral("Brackenloom"));
        QCOMPARE(box.style, 0);
        // For example, "A\r\rB" splits into two paragraphs. A trailing "\r\r" would add an empty
        // last element, which the size check and the endsWith check below both catch.
        const QStringList paragraphs = box.text.split("\r\r");
        QCOMPARE(paragraphs.size(), 9);
        QCOMPARE(paragraphs[0],
                 QStringLiteral("IMAP must be enabled on your Gmail account to use this software. "));
        QCOMPARE(
            paragraphs[1],
            QStringLiteral("To do this, login into your Gmail account with your regular internet browser."));
        QCOMPARE(
            paragraphs[2],
            QStringLiteral(
                "Click on 'Settings', click on 'Forwarding and POP/IMAP', click on 'Enable IMAP' option"));
        QCOMPARE(paragraphs[3], QStringLiteral("Click on 'Save Changes'"));
        QCOMPARE(paragraphs[4],
                 QStringLiteral("Also, English should be enabled ('Settings' > 'Language' > 'English')."));
        QVERIFY(paragraphs[5].startsWith(
            "Google Apps (AKA \"Google Apps for Your Domain\") can host your personal email "
            "at Gmail, but without tying you to a "));
        QVERIFY(paragraphs[5].endsWith(" address."));
        QCOMPARE(paragraphs[6],
                 QStringLiteral("Unfortunately, my software does not support these Google Apps accounts. "
                                "My software supports standard Gmail accounts."));
        QVERIFY(paragraphs[7].startsWith("In other words, email addresses such as "));
        // The ninth tells what is true of Gmail today, after the eight kept as they were.
        const struct {
            const char* what;
            const char* phrase;
        } today[] = {
            {"IMAP needs no switch", "IMAP is now always on"},
            {"any language", "whatever the language of your account"},
            {"old steps obsolete", "the steps above are no longer needed"},
            {"when", "2-Step Verification"},
            {"where", "create an app password at https://myaccount.google.com/apppasswords"},
        };
        for (const auto& t : today)
            QVERIFY2(paragraphs[8].contains(QLatin1String(t.phrase)), t.what);
        QVERIFY(paragraphs[8].endsWith("."));
        // Paragraphs are separated by carriage returns only, with no line feeds.
        QVERIFY(!box.text.contains('\n'));
        QVERIFY(!box.text.endsWith('\r'));
        // Ties the button's text to HelpText() so the two cannot drift apart.
        QCOMPARE(box.text, HelpText());
        // Nothing else changed.
        QCOMPARE(form.ListView1->Count(), 2);
        QCOMPARE(form.Text1->text(), QStringLiteral("user"));
    }
};

QTEST_MAIN(HelpMessageTest)
#include "test_help_message.moc"
