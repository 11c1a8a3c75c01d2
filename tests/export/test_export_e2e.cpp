/*
 * Fetches a seeded INBOX from a Dovecot server over TLS into Form1, unticks one row with the space
 * bar, presses PushButton7, and then reads back the one workbook the collector received, comparing
 * it cell by cell with the list and the EmailCollection records. initTestCase must run first. It
 * confines HOME and the config directory to a temporary directory, points BRACKENLOOM_OPEN_WITH at
 * the collector script, starts the server, exports its address and CA file, and appends five
 * messages with fixed arrival times. cleanupTestCase stops the server.
 */
#include "Corpus.h"
#include "DovecotServer.h"
#include "ListForm.h"
#include "MessageBoxRecorder.h"
#include "Platform.h"
#include "WorkbookReader.h"
#include "EnvironmentChecks.h"
#include "Form1.h"
#include "EmailCollection.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// A real fetch from Dovecot over TLS into the window, then "Send To Excel"; the workbook the
// hand-over command receives is read back with openpyxl and set against the list and the records.
class ExportE2ETest : public QObject {
    Q_OBJECT
    DovecotServer server_;
    QTemporaryDir dir_;
    QList<QDateTime> arrived_;
    QList<QDateTime> sent_; // each message's Date header in local time, read here without our decoder

    // These are 1-based list rows: row 2 holds the koi8r message and row 4 holds the message with
    // equals signs.
    static constexpr int kUnticked = 2;
    static constexpr int kLong = 4;

    // Grows the body until it has at least 2600 characters, so at 1022 characters a piece it needs
    // three pieces, which the test checks later.
    static QString longBody() {
        QString body;
        for (int i = 1; body.size() < 2600; ++i)
            body += QStringLiteral("Line %1: Zürich café total = %2 EUR; a == b.\n").arg(i).arg(i * 7);
        return body;
    }
    // Every '=' here must vanish from the subject cell while the list keeps it intact.
    static QString equalsSubject() { return QStringLiteral("Budget = 2×3 ≠ 5, a == b"); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Anything the program reads or writes under home or config now stays inside the temporary
        // directory.
        qputenv("HOME", dir_.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toLocal8Bit());
        const QString programFolder = dir_.path() + "/program";
        QVERIFY(QDir().mkpath(programFolder));
        Platform::SetProgramFolder(programFolder);
        Platform::SetDraw([] { return 1; });
        OnlineCheck::SetHost(QStringLiteral("127.0.0.1"));
        // The export hands its workbook to this script, and CollectedBooks later finds what it
        // kept.
        const QString collector = WriteCollectorScript(dir_.path());
        QVERIFY(!collector.isEmpty());
        qputenv("BRACKENLOOM_OPEN_WITH", collector.toLocal8Bit());

        QString error;
        QVERIFY2(server_.start(&error), qPrintable(error));
        qputenv("BRACKENLOOM_IMAP_SERVER", server_.serverSpec().toLocal8Bit());
        qputenv("BRACKENLOOM_CA_FILE", server_.caFile().toLocal8Bit());

        const QByteArray equalsMessage =
            Corpus::Message({{"From", Corpus::EncodedWord(QStringLiteral("Finance=Team"), "UTF-8", 'Q') +
                                          " <fin=team@example.com>"},
                             {"To", "demo@example.com"},
                             {"Subject", Corpus::EncodedWord(equalsSubject(), "UTF-8", 'Q')},
                             {"Date", "Tue, 04 Jan 2022 10:00:00 +0000"},
                             {"Message-ID", "<equals@example.com>"}},
                            Corpus::TextPart("plain", longBody(), "UTF-8", "quoted-printable"));
        const QList<QByteArray> messages = {
            Corpus::Named(QStringLiteral("utf8-8bit")),
            Corpus::Named(QStringLiteral("koi8r-base64")), // the row left unticked
            Corpus::Named(QStringLiteral("html-only")),    equalsMessage,
            Corpus::Named(QStringLiteral("msg_02")), // a real digest
        };
        // Takes the header up to a parenthesised comment or the line end; MultilineOption makes ^
        // match at every line start.
        static const QRegularExpression dateHeader(QStringLiteral("^Date: ([^(\r\n]+)"),
                                                   QRegularExpression::MultilineOption);
        for (const QByteArray& m : messages) {
            QVERIFY(!m.isEmpty());
            const QString date = dateHeader.match(QString::fromLatin1(m)).captured(1).trimmed();
            // Converted to local time because the list and the date cells show local wall time.
            sent_ << QDateTime::fromString(date, Qt::RFC2822Date).toLocalTime();
            QVERIFY2(sent_.last().isValid(), qPrintable(date));
        }
        // Message i arrives on day i at 08:00 UTC plus 61·i seconds; for i = 3 that gives
        // 2022-01-06 08:03:03.
        const QDateTime t0(QDate(2022, 1, 3), QTime(8, 0), Qt::UTC);
        for (int i = 0; i < messages.size(); ++i)
            arrived_ << t0.addDays(i).addSecs(61 * i);
        QVERIFY2(server_.append(QStringLiteral("INBOX"), messages, arrived_, &error), qPrintable(error));
    }

    void fetchedRowsReachTheWorkbookCellByCell() {
        MessageBoxRecorder boxes;
        Form1 form;
        form.Form_Load();
        form.show();
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.texts().join(" | ")));

        FetchInbox(form, server_.user(), server_.password());
        QVERIFY(form.Option3->isChecked()); // Inbox
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.texts().join(" | ")));

        ReportListView& list = *form.ListView1;
        const int rows = static_cast<int>(arrived_.size());
        QCOMPARE(list.Count(), rows);
        QCOMPARE(list.ColumnCount(), 6);
        // Anchors that do not come from our own reading of the list.
        QCOMPARE(list.SubItem(1, 4), QString::fromUtf8("Grüße aus Köln – 東京 😀"));
        QCOMPARE(list.SubItem(kLong, 4), equalsSubject());
        QCOMPARE(list.SubItem(kLong, 2), QStringLiteral("Finance=Team"));
        // The list date is the header's 10:00 UTC shown in local time.
        QCOMPARE(list.Text(kLong),
                 GeneralDate(QDateTime(QDate(2022, 1, 4), QTime(10, 0), Qt::UTC).toLocalTime()));
        // Record 3 is the HTML-only message, so its plain text must still be filled.
        QVERIFY2(EmailCollection(3).s_PlainText.contains(QStringLiteral("Fish & chips")),
                 qPrintable(EmailCollection(3).s_PlainText));
        QVERIFY2(EmailCollection(kLong).s_PlainText.size() > 2100,
                 qPrintable(QString::number(EmailCollection(kLong).s_PlainText.size())));
        QVERIFY(EmailCollection(kLong).s_PlainText.contains(QStringLiteral("a == b")));

        // Untick one row the way a user does: make it current and press the space bar.
        list.setCurrentItem(list.topLevelItem(kUnticked - 1));
        QTest::keyClick(list.viewport(), Qt::Key_Space);
        for (int r = 1; r <= rows; ++r)
            QCOMPARE(list.Checked(r), r != kUnticked);

        QTest::mouseClick(form.PushButton7, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{"Done."});
        const QStringList books = CollectedBooks(dir_.path());
        // Exactly one workbook shows the export handed over once.
        QCOMPARE(books.size(), 1);
        const ReadBook book = ReadWorkbook(books.first());
        QVERIFY2(book.ok, qPrintable(book.error));
        QCOMPARE(book.sheets.size(), 1);

        for (int c = 1; c <= 6; ++c)
            QCOMPARE(book.text(1, c), list.ColumnTitle(c));
        QCOMPARE(book.row(1).size(), 6);
        // Starts with the six title cells, then adds each exported row's own cell count, so the
        // final total rules out stray cells.
        int expectedCells = 6;
        for (int r = 1; r <= rows; ++r) {
            const int sheetRow = r + 1;
            // The unticked row leaves its sheet row empty instead of shifting the later rows up.
            if (r == kUnticked) {
                QVERIFY(book.row(sheetRow).isEmpty());
                continue;
            }
            const EmailRecord& rec = EmailCollection(r);
            // The message's own date as a date cell, the wall time the list shows.
            QCOMPARE(book.dateTime(sheetRow, 1), sent_[r - 1]);
            QCOMPARE(GeneralDate(book.dateTime(sheetRow, 1)), list.Text(r));
            QCOMPARE(list.Text(r), rec.s_ReceivedDate);
            const QString fields[] = {rec.s_From, rec.s_FromName, rec.s_FromAddress, rec.s_Subject};
            for (int k = 2; k <= 5; ++k) {
                QCOMPARE(list.SubItem(r, k - 1), fields[k - 2]);
                QString stripped = list.SubItem(r, k - 1);
                // Dropping every '=' can leave an empty text, and then no cell is written.
                stripped.remove(u'=');
                // An empty text leaves its cell out.
                QCOMPARE(book.has(sheetRow, k), !stripped.isEmpty());
                QCOMPARE(book.text(sheetRow, k), stripped);
            }
            // Every piece but the last has exactly 1022 characters, and the pieces joined give the
            // record's plain text.
            const QStringList pieces = BodyPieces(book, sheetRow);
            QCOMPARE(pieces.join(QString()), rec.s_PlainText);
            for (int p = 0; p + 1 < pieces.size(); ++p)
                QCOMPARE(pieces[p].size(), 1022);
            expectedCells += static_cast<int>(book.row(sheetRow).size());
        }
        // "Budget = 2×3 ≠ 5, a == b" with its three '=' removed gives two double spaces.
        QCOMPARE(book.text(kLong + 1, 5), QStringLiteral("Budget  2×3 ≠ 5, a  b"));
        QCOMPARE(book.text(kLong + 1, 3), QStringLiteral("FinanceTeam"));
        QCOMPARE(book.text(kLong + 1, 4), QStringLiteral("finteam@example.com"));
        QVERIFY(BodyPieces(book, kLong + 1).size() >= 3);
        // Column 7 is the second body piece, and body text keeps its '=', since only columns 2 to
        // 5 are stripped.
        QVERIFY(book.text(kLong + 1, 7).contains(u'='));
        QCOMPARE(book.text(2, 3), QString::fromUtf8("Jörg Müller"));
        // No cell outside the title row and the listed rows, and no cell but the dates read back as
        // other than text (a formula, a number).
        QCOMPARE(book.cells.size(), expectedCells);
        // openpyxl's data types: "d" for the date cells of column 1, "s" for every other cell, so
        // nothing came back as a formula or a number.
        for (auto it = book.cells.begin(); it != book.cells.end(); ++it)
            QCOMPARE(it->type,
                     it.key().second == 1 && it.key().first > 1 ? QStringLiteral("d") : QStringLiteral("s"));
        // The export only reads the list.
        QCOMPARE(list.SubItem(kLong, 4), equalsSubject());
        // The pointer returns to the default after the export.
        QCOMPARE(form.mousePointer(), MousePointer::Default);
    }

    void cleanupTestCase() { server_.stop(); }
};

QTEST_MAIN(ExportE2ETest)
#include "test_export_e2e.moc"
