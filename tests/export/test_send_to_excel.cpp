/*
 * Drives the main window's "Send To Excel" button end to end and checks each workbook it hands
 * over by reading it back through WorkbookReader. The run's home, config folder and hand-over
 * command all point into one temporary folder, so handed-over workbooks show up in CollectedBooks.
 * Each test builds a form with MakeForm, records message boxes with MessageBoxRecorder, and
 * compares cells, types, column widths and box texts. Some tests swap the object factory or the
 * environment and restore them afterwards, because the following tests expect the collector and a
 * working factory.
 */
#include "AppError.h"
#include "ErrorTrap.h"
#include "MessageBoxRecorder.h"
#include "Platform.h"
#include "SpreadsheetAutomation.h"
#include "ListForm.h"
#include "WorkbookReader.h"
#include "Form1.h"
#include "ExcelCheck.h"
#include "EmailCollection.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

// "Send To Excel" through the real window; every workbook is read back with openpyxl.
namespace {

const QString kDone = QStringLiteral("Done.");
// Fixed prefix of the location part of every error report the click handler raises; the reports
// tested below append the line to it.
const QString kPlace = QStringLiteral("in Brackenloom11/7/2013.Form1.PushButton7_Click ");

QString Repeat(const QString& unit, int times) {
    return unit.repeated(times);
}

// Returns the UTF-16 length of each piece, so a cut can be compared as a list such as {1022, 2}.
QList<int> Lengths(const QStringList& pieces) {
    QList<int> out;
    for (const QString& p : pieces)
        out << static_cast<int>(p.size());
    return out;
}

} // namespace

class SendToExcelTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString home_;

    // Clicks "Send To Excel" and returns the workbooks handed over by this click.
    QStringList Export(Form1& form) {
        // CollectedBooks lists every workbook collected so far in this folder, so counting first
        // and taking the tail with mid(before) isolates this click's output.
        const int before = static_cast<int>(CollectedBooks(dir_.path()).size());
        QTest::mouseClick(form.PushButton7, Qt::LeftButton);
        return CollectedBooks(dir_.path()).mid(before);
    }

    // Turns "no workbook" or "several workbooks" into a ReadBook whose ok stays false, so the
    // caller's QVERIFY2 prints the count instead of reading a wrong file.
    ReadBook ExportOne(Form1& form) {
        const QStringList books = Export(form);
        if (books.size() != 1) {
            ReadBook none;
            none.error = QStringLiteral("expected one workbook, got %1").arg(books.size());
            return none;
        }
        return ReadWorkbook(books.first());
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // HOME and XDG_CONFIG_HOME are moved under the temporary folder so the documents folder
        // and any settings the export touches never reach the real user's files.
        home_ = dir_.path() + "/home";
        QDir().mkpath(home_);
        qputenv("HOME", home_.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home_ + "/.config").toLocal8Bit());
        // The hand-over command is replaced by the collector script, so a visible workbook is
        // collected where CollectedBooks finds it instead of being opened by a desktop program.
        const QString script = WriteCollectorScript(dir_.path());
        QVERIFY(!script.isEmpty());
        qputenv("BRACKENLOOM_OPEN_WITH", script.toLocal8Bit());
    }

    void emptyListGivesTitlesOnly() {
        MessageBoxRecorder boxes;
        auto form = MakeForm({});
        // Set to Hourglass beforehand so the final check proves the export restores the Default
        // pointer itself.
        form->setMousePointer(MousePointer::Hourglass);
        const ReadBook book = ExportOne(*form);
        QVERIFY2(book.ok, qPrintable(book.error));
        QCOMPARE(book.sheets.size(), 1);
        // Only the six title cells in row 1 exist; with no messages, nothing else is written.
        QCOMPARE(book.cells.size(), 6);
        for (int c = 1; c <= 6; ++c) {
            QCOMPARE(book.text(1, c), kTitles[c - 1]);
            QCOMPARE(book.cells.value({1, c}).type, QStringLiteral("s"));
        }
        // Auto-fit: each title column as wide as its title, "Body" the narrowest.
        QCOMPARE(book.widths.keys(), QList<int>({1, 2, 3, 4, 5, 6}));
        for (int c = 1; c <= 6; ++c)
            QVERIFY2(book.widths[c] >= kTitles[c - 1].size(), qPrintable(QString::number(c)));
        QVERIFY(book.widths[6] < book.widths[1]);
        // Exactly one box, the completion notice, with style 0 and the application title.
        QCOMPARE(boxes.texts(), QStringList{kDone});
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Brackenloom"));
        QCOMPARE(boxes.boxes.first().style, 0);
        QCOMPARE(form->mousePointer(), MousePointer::Default);
    }

    void rowsKeepTheirPlaceAndOnlyMiddleColumnsLoseEquals() {
        MessageBoxRecorder boxes;
        // Row 1 places "=" at the start and in the middle of every column; row 2 is unchecked; row
        // 3's subject "==" is made only of equals signs.
        auto form = MakeForm({
            {"=1+1", "=a= <a@x>", "=Name", "a=b@x", "=SUM(A1:A2)", "=HYPERLINK(\"x\")", true},
            {"02/01/2024", "b", "B", "b@x", "second", "not exported", false},
            {"03/01/2024", "c", "C", "c@x", "==", "body == kept", true},
        });
        const ReadBook book = ExportOne(*form);
        QVERIFY2(book.ok, qPrintable(book.error));
        // Columns 1 and 6 keep "=" as written, while columns 2 to 5 lose every "=", not just a
        // leading one: "=a= <a@x>" becomes "a <a@x>" and "a=b@x" becomes "ab@x".
        QCOMPARE(book.row(2), (QList<QPair<int, QString>>{{1, "=1+1"},
                                                          {2, "a <a@x>"},
                                                          {3, "Name"},
                                                          {4, "ab@x"},
                                                          {5, "SUM(A1:A2)"},
                                                          {6, "=HYPERLINK(\"x\")"}}));
        // The unchecked list row leaves its sheet row empty; it is not closed up, so list row 3
        // lands in sheet row 4.
        QVERIFY(book.row(3).isEmpty());
        QCOMPARE(book.row(4), (QList<QPair<int, QString>>{
                                  {1, "03/01/2024"}, {2, "c"}, {3, "C"}, {4, "c@x"}, {6, "body == kept"}}));
        // Row 4's subject "==" becomes empty after stripping, so column 5 gets no cell at all.
        QVERIFY(!book.has(5, 1));
        for (const ReadCell& cell : book.cells)
            QCOMPARE(cell.type, QStringLiteral("s")); // text, never a formula
        QCOMPARE(boxes.texts(), QStringList{kDone});
        // The list and the records are only read.
        QCOMPARE(form->ListView1->SubItem(1, 4), QStringLiteral("=SUM(A1:A2)"));
        QCOMPARE(EmailCollection(1).s_Subject, QStringLiteral("=SUM(A1:A2)"));
    }

    // In message order, with texts that sort otherwise (1924 and 2024 read alike): each date cell
    // holds the wall time its text shows, so the sheet sorts as the messages came.
    void datesAreDateCells() {
        MessageBoxRecorder boxes;
        struct Case {
            QDateTime when;
            QString text; // null: as the list writes when
            bool dateCell;
        };
        const QList<Case> cases = {
            {QDateTime(QDate(1899, 12, 31), QTime(0, 0)), {}, false}, // before the sheet's first day
            {QDateTime(QDate(1924, 1, 5), QTime(14, 3, 7)), {}, true},
            {QDateTime(QDate(2024, 1, 5), QTime(0, 0)), {}, true}, // midnight: the date alone
            {QDateTime(QDate(2024, 1, 5), QTime(14, 3, 7)), {}, true},
            {QDateTime(QDate(2024, 10, 2), QTime(9, 8, 5, 999)), {}, true}, // never rounded up
            {QDateTime(QDate(2024, 10, 3), QTime(8, 0)), "edited", false},
            {QDateTime(), "no date", false},
        };
        QList<Message> messages;
        QList<QDateTime> dates;
        for (const Case& c : cases) {
            // A case with its own text, or with a null time, must stay a text cell holding exactly
            // that text.
            messages.append({c.text.isNull() ? GeneralDate(c.when) : c.text, "f", "n", "a", "s", "b", true});
            dates.append(c.when);
        }
        auto form = MakeForm(messages, dates);
        const ReadBook book = ExportOne(*form);
        QVERIFY2(book.ok, qPrintable(book.error));
        qsizetype widest = 0;
        for (int i = 0; i < cases.size(); ++i) {
            const QDateTime cell = book.dateTime(i + 2, 1);
            if (!cases[i].dateCell) {
                QCOMPARE(book.cells.value({i + 2, 1}).type, QStringLiteral("s"));
                QCOMPARE(book.text(i + 2, 1), messages[i].date);
                continue;
            }
            const QTime t = cases[i].when.time();
            // Milliseconds are dropped, not rounded: 09:08:05.999 must read back as 09:08:05.
            QCOMPARE(cell, QDateTime(cases[i].when.date(), QTime(t.hour(), t.minute(), t.second())));
            widest = std::max(widest, messages[i].date.size());
        }
        // Titles in row 1 and every column other than 1 stay text, so only the date column holds
        // numbers.
        for (auto it = book.cells.begin(); it != book.cells.end(); ++it)
            if (it.key().second > 1 || it.key().first == 1)
                QCOMPARE(it->type, QStringLiteral("s"));
        // The date column must be wider than the longest date text it replaced.
        QVERIFY2(book.widths.value(1) > widest, qPrintable(QString::number(book.widths.value(1))));
        QCOMPARE(boxes.texts(), QStringList{kDone});
    }

    void bodiesAreCutIntoPieces() {
        MessageBoxRecorder boxes;
        // 1022 x's, "=", 1021 y's, "=z" is 2046 units, cut 1022 / 1022 / 2, so pieces 2 and 3
        // begin with "=", which must survive.
        QString eqBody = Repeat("x", 1022) + "=" + Repeat("y", 1021) + "=z"; // pieces 2 and 3 start with "="
        // Each case pairs a body with its expected piece lengths. Pieces are 1022 units, but a
        // last piece may reach 1023: 1023 stays whole, while 1024 gives 1022 + 2 and 2500 gives
        // 1022 + 1022 + 456.
        const QList<QPair<QString, QList<int>>> cases = {
            {"", {}},
            {"a", {1}},
            {Repeat("b", 1023), {1023}},
            {Repeat("c", 1024), {1022, 2}},
            {Repeat("0123456789", 250), {1022, 1022, 456}},
            {Repeat("d", 1022 * 2 + 1023), {1022, 1022, 1023}},
            {eqBody, {1022, 1022, 2}},
        };
        QList<Message> messages;
        for (const auto& c : cases)
            messages.append({"date", "f", "n", "a", "s", c.first, true});
        auto form = MakeForm(messages);
        const ReadBook book = ExportOne(*form);
        QVERIFY2(book.ok, qPrintable(book.error));
        for (int i = 0; i < cases.size(); ++i) {
            const QStringList pieces = BodyPieces(book, i + 2);
            QCOMPARE(Lengths(pieces), cases[i].second);
            QCOMPARE(pieces.join(QString()), cases[i].first);
        }
        // Unlike columns 2 to 5, body pieces keep a leading "=" as text.
        QCOMPARE(BodyPieces(book, 8).value(1), "=" + Repeat("y", 1021));
        QCOMPARE(BodyPieces(book, 8).value(2), QStringLiteral("=z"));
        // Auto-fit caps the body column near the maximum width even though its cells hold 1022 or
        // more characters.
        QVERIFY(book.widths.value(6) <= Spreadsheet::kMaxColumnWidth + 1);
        QCOMPARE(boxes.texts(), QStringList{kDone});
    }

    void cutsNeverSplitASurrogatePair() {
        MessageBoxRecorder boxes;
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
        // 1021 + 2 + 10 = 1033 units. A cut at 1022 would split the emoji, so the first piece
        // stops at 1021 and the emoji moves on: 1021 + 12.
        const QString straddling = Repeat("a", 1021) + emoji + Repeat("b", 10);
        const QString allEmoji = Repeat(emoji, 1300); // 2600 units
        auto form = MakeForm(
            {{"d", "f", "n", "a", "s", straddling, true}, {"d", "f", "n", "a", "s", allEmoji, true}});
        const ReadBook book = ExportOne(*form);
        QVERIFY2(book.ok, qPrintable(book.error));
        QCOMPARE(Lengths(BodyPieces(book, 2)), (QList<int>{1021, 12}));
        QCOMPARE(BodyPieces(book, 2).join(QString()), straddling);
        // 2600 units of whole pairs: 1022 is even, so cuts at 1022 and 2044 fall between pairs,
        // giving 1022, 1022, 556.
        QCOMPARE(Lengths(BodyPieces(book, 3)), (QList<int>{1022, 1022, 556}));
        QCOMPARE(BodyPieces(book, 3).join(QString()), allEmoji);
        // A split pair would have been written as the replacement character U+FFFD.
        QVERIFY(!book.text(2, 6).contains(QChar(0xFFFD)));
    }

    void unusualCharactersSurvive() {
        MessageBoxRecorder boxes;
        const QString text = QString::fromUtf8("Grüße, 中文, Ωμέγα, \xF0\x9F\x8E\x89") +
                             "\ttab\nline\r\nCRLF" + QChar(0x01) + QChar(0x1F) + QChar(0x0B) + QChar(0xFFFF) +
                             QChar(u'\0') + " end";
        // Text that already looks like the format's _xHHHH_ escape, including a malformed one and
        // one wrapped in underscores, must come back literally.
        const QString literalEscape = QStringLiteral("_x0041_ and _x00e9_ and _x12_ and __x0001__");
        auto form = MakeForm({{text, literalEscape, text, "a@x", literalEscape, text + literalEscape, true}});
        const ReadBook book = ExportOne(*form);
        QVERIFY2(book.ok, qPrintable(book.error));
        QCOMPARE(book.text(2, 1), text);
        QCOMPARE(book.text(2, 2), literalEscape);
        QCOMPARE(book.text(2, 3), text);
        QCOMPARE(book.text(2, 5), literalEscape);
        QCOMPARE(book.text(2, 6), text + literalEscape);
        // What openpyxl itself returns: the characters XML cannot hold, in the format's escape.
        QVERIFY(book.cells.value({2, 1}).raw.contains("CRLF_x0001__x001F__x000B__xFFFF__x0000_ end"));
        QVERIFY(book.cells.value({2, 1}).raw.contains("line_x000D_\nCRLF"));
        // A literal "_x0041_" is protected by escaping its underscore as _x005F_; "_x12_" is not a
        // valid escape and is stored unchanged.
        QVERIFY(book.cells.value({2, 2}).raw.startsWith("_x005F_x0041_ and _x005F_x00e9_ and _x12_"));
        QCOMPARE(boxes.texts(), QStringList{kDone});
    }

    void exportingTwiceGivesTheSameCells() {
        MessageBoxRecorder boxes;
        // Row 1's body is 3000 units, which gives 3 pieces (1022, 1022, 956); row 3's is 1501,
        // which gives 2 pieces; row 2 is unchecked.
        auto form =
            MakeForm({{"d1", "f1", "n1", "a1", "=s1", Repeat("q", 3000), true},
                      {"d2", "f2", "n2", "a2", "s2", "short", false},
                      {"d3", "f3", "n3", "a3", "s3", QString::fromUtf8("ü") + Repeat("r", 1500), true}});
        const QStringList first = Export(*form);
        const QStringList second = Export(*form);
        QCOMPARE(first.size(), 1);
        QCOMPARE(second.size(), 1);
        // Each click hands over a workbook of its own rather than reusing the first file.
        QVERIFY(first.first() != second.first());
        const ReadBook a = ReadWorkbook(first.first());
        const ReadBook b = ReadWorkbook(second.first());
        QVERIFY2(a.ok && b.ok, qPrintable(a.error + b.error));
        // 6 titles, then 5 fields + 3 body pieces for row 1 and 5 + 2 for row 3; the unchecked row
        // 2 adds nothing.
        QCOMPARE(a.cells.size(), 6 + (5 + 3) + (5 + 2)); // titles, row 1, row 3
        QCOMPARE(a.cells.keys(), b.cells.keys());
        for (auto it = a.cells.begin(); it != a.cells.end(); ++it)
            QCOMPARE(b.text(it.key().first, it.key().second), it->text);
        QCOMPARE(a.widths, b.widths);
        QCOMPARE(boxes.texts(), (QStringList{kDone, kDone}));
    }

    void eventsAreHandledAtTheExportsYields() {
        MessageBoxRecorder boxes;
        auto form = MakeForm({{"d1", "f1", "n1", "a1", "s1", "b1", true},
                              {"d2", "f2", "n2", "a2", "s2", "b2", true},
                              {"d3", "f3", "n3", "a3", "s3", "b3", true}});
        Form1* f = form.get();
        // Handled at the first yield, before the export reads row 3's check mark.
        QTimer::singleShot(0, f, [f] { f->ListView1->SetChecked(3, false); });
        const int before = static_cast<int>(CollectedBooks(dir_.path()).size());
        form->PushButton7_Click(); // called directly: a test click would run the timer first
        const QStringList books = CollectedBooks(dir_.path()).mid(before);
        QCOMPARE(books.size(), 1);
        const ReadBook book = ReadWorkbook(books.first());
        QVERIFY2(book.ok, qPrintable(book.error));
        // Rows 1 and 2 were checked when read, while row 3 was unchecked by the timer first, so
        // sheet row 4 stays empty.
        QCOMPARE(book.text(2, 6), QStringLiteral("b1"));
        QCOMPARE(book.text(3, 6), QStringLiteral("b2"));
        QVERIFY(book.row(4).isEmpty());
        QCOMPARE(boxes.texts(), QStringList{kDone});
    }

    void failedCellIsReportedWithItsRecordAndTheExportGoesOn() {
        MessageBoxRecorder boxes;
        // One character over the cell limit, so writing the subject fails while the row's other
        // cells do not.
        const QString hugeSubject = Repeat("s", Spreadsheet::kMaxCellChars + 1);
        const QString body = Repeat("b", 1500);
        auto form = MakeForm(
            {{"d1", "f1", "n1", "a1", hugeSubject, body, true}, {"d2", "f2", "n2", "a2", "s2", "x", true}});
        const ReadBook book = ExportOne(*form);
        QVERIFY2(book.ok, qPrintable(book.error));
        QCOMPARE(boxes.boxes.size(), 2);
        const MessageBoxRequest& report = boxes.boxes[0];
        QCOMPARE(report.title, QStringLiteral("Application Error"));
        // The error report uses title "Application Error" and style 48, unlike the completion
        // notice's style 0.
        QCOMPARE(report.style, 48);
        // The report holds the error text, the location, the record's subject, the body's first
        // 1022 characters and the full body, separated by CR and CRLF exactly as built here.
        const QString expected =
            QStringLiteral("A cell holds at most 32767 characters; this text has 32768\r\n") + kPlace +
            "at line 162\r\rPlease email screenshot of this message to " + kSupportAddress +
            "\rSubject: " + hugeSubject +
            "\r\rMid(EmailCollection(i).s_PlainText, 1, 1022): " + body.left(1022) +
            "\rEmailCollection(i).s_PlainText: " + body;
        QCOMPARE(report.text, expected);
        QCOMPARE(boxes.boxes[1].text, kDone);
        // Everything else of the row, and the next row, still arrived.
        QVERIFY(!book.has(2, 5));
        QCOMPARE(book.text(2, 4), QStringLiteral("a1"));
        QCOMPARE(Lengths(BodyPieces(book, 2)), (QList<int>{1022, 478}));
        QCOMPARE(book.text(3, 6), QStringLiteral("x"));
    }

    void rowWithoutRecordGivesASafeReport() {
        MessageBoxRecorder boxes;
        auto form = MakeForm({{"d1", "f1", "n1", "a1", "s1", "b1", true}});
        // The list has two rows but only one record, so looking up a record for row 2 fails.
        form->ListView1->AddRow("d2"); // a row no record belongs to
        form->ListView1->SetSubItem(2, 1, "f2");
        form->ListView1->SetChecked(2, true);
        const ReadBook book = ExportOne(*form);
        QVERIFY2(book.ok, qPrintable(book.error));
        QCOMPARE(boxes.boxes.size(), 2);
        // The report's subject and body parts are empty, since no record could be read.
        QCOMPARE(boxes.boxes[0].text, "Subscript out of range\r\n" + kPlace +
                                          "at line 166\r\rPlease email screenshot of this message to " +
                                          kSupportAddress +
                                          "\rSubject: \r\rMid(EmailCollection(i).s_PlainText, 1, 1022): "
                                          "\rEmailCollection(i).s_PlainText: ");
        QCOMPARE(boxes.boxes[1].text, kDone);
        // The list's own columns for that row are still written; only the body, which comes from
        // the record, is missing.
        QCOMPARE(book.text(3, 1), QStringLiteral("d2"));
        QCOMPARE(book.text(3, 2), QStringLiteral("f2"));
        QVERIFY(!book.has(3, 6));
    }

    void failedCreationStopsWithOneReport() {
        MessageBoxRecorder boxes;
        int attempts = 0;
        // Every creation attempt throws CannotCreateObject; the previous factory is kept so it can
        // be restored for later tests.
        const auto previous =
            Spreadsheet::setObjectFactory([&](const QString&) -> std::shared_ptr<Spreadsheet::Application> {
                ++attempts;
                throw AppError(ErrorNumber::CannotCreateObject, "Cannot create object");
            });
        auto form = MakeForm({{"d1", "f1", "n1", "a1", "s1", Repeat("b", 3000), true}});
        form->setMousePointer(MousePointer::Hourglass);
        const QStringList books = Export(*form);
        Spreadsheet::setObjectFactory(previous);
        // One attempt only: the export does not retry, and it stops without writing a workbook.
        QCOMPARE(attempts, 1);
        QVERIFY(books.isEmpty());
        QCOMPARE(boxes.boxes.size(), 1); // no box per cell, and no "Done."
        QCOMPARE(boxes.boxes[0].text, "Cannot create object\r\n" + kPlace +
                                          "at line 106\r\rPlease email screenshot of this message to " +
                                          kSupportAddress +
                                          "\rSubject: \r\rMid(EmailCollection(i).s_PlainText, 1, 1022): "
                                          "\rEmailCollection(i).s_PlainText: ");
        // The pointer is reset even though the export ended in an error.
        QCOMPARE(form->mousePointer(), MousePointer::Default);
    }

    void bodyPastTheLastColumnGivesOneReport() {
        MessageBoxRecorder boxes;
        // 16379 pieces fill columns 6 to 16384; two more pieces' worth has no column left.
        const int fitting = Spreadsheet::kMaxColumns - 5;
        QString body;
        body.reserve(1022 * (fitting + 2));
        // Each 1022-unit piece is one repeated letter cycling through a..z, so the piece in any
        // column can be recognised.
        for (int i = 0; i < fitting + 2; ++i)
            body += QString(1022, QChar(u'a' + i % 26));
        auto form = MakeForm(
            {{"d1", "f1", "n1", "a1", "s1", body, true}, {"d2", "f2", "n2", "a2", "s2", "next", true}});
        const ReadBook book = ExportOne(*form);
        QVERIFY2(book.ok, qPrintable(book.error));
        QCOMPARE(boxes.boxes.size(), 2);
        // The first piece past the sheet fails, and the rest of that body is not tried, so one
        // report covers both extra pieces.
        QVERIFY(boxes.boxes[0].text.startsWith("Cell (2, 16385) lies outside the sheet"));
        QVERIFY(boxes.boxes[0].text.contains(kPlace + "at line 168\r\r"));
        QCOMPARE(boxes.boxes[1].text, kDone);
        QCOMPARE(BodyPieces(book, 2).size(), fitting);
        // The last column holds piece fitting - 1, with letter (fitting - 1) % 26.
        QCOMPARE(book.text(2, Spreadsheet::kMaxColumns), QString(1022, QChar(u'a' + (fitting - 1) % 26)));
        QCOMPARE(book.text(3, 6), QStringLiteral("next"));
    }

    // Without a spreadsheet program the workbook lands in the documents folder, and the user is told.
    void withoutSpreadsheetProgramTheWorkbookIsSaved() {
        MessageBoxRecorder boxes;
        // Saved so both can be restored after the click, before any QCOMPARE can end the test
        // early.
        const QByteArray openWith = qgetenv("BRACKENLOOM_OPEN_WITH");
        const QByteArray path = qgetenv("PATH");
        qunsetenv("BRACKENLOOM_OPEN_WITH");
        // A PATH pointing at a folder that does not exist, together with the unset hand-over
        // command, leaves no program to open the workbook.
        qputenv("PATH", (dir_.path() + "/nothing-here").toLocal8Bit());
        auto form = MakeForm({{"d1", "f1", "n1", "a1", "s1", "b1", true}});
        QFile::remove(home_ + "/Documents/Book1.xlsx");
        QFile taken(home_ + "/Documents/Book1.xlsx"); // somebody else's file: never overwritten
        QDir().mkpath(home_ + "/Documents");
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.write("theirs");
        taken.close();

        QTest::mouseClick(form->PushButton7, Qt::LeftButton);
        // Run in the same changed environment, so it too finds no program and adds the third box.
        CheckExcel();
        qputenv("BRACKENLOOM_OPEN_WITH", openWith);
        qputenv("PATH", path);

        // Book1.xlsx is taken, so the next free name, Book2.xlsx, is used.
        const QString saved = home_ + "/Documents/Book2.xlsx";
        QCOMPARE(boxes.boxes.size(), 3);
        // The notice about where the workbook was saved comes before the completion notice.
        QCOMPARE(boxes.boxes[0].text,
                 "No spreadsheet program was found on this computer. The workbook was saved as:\r\n" + saved);
        QCOMPARE(boxes.boxes[1].text, kDone);
        QCOMPARE(boxes.boxes[2].text,
                 QStringLiteral("Excel is not installed on this computer. You need to have it "
                                "installed to use this software."));
        QCOMPARE(boxes.boxes[2].style, 0);
        QCOMPARE(boxes.boxes[2].title, QStringLiteral("Brackenloom"));
        QVERIFY(taken.open(QIODevice::ReadOnly));
        QCOMPARE(taken.readAll(), QByteArray("theirs"));
        const ReadBook book = ReadWorkbook(saved);
        QVERIFY2(book.ok, qPrintable(book.error));
        QCOMPARE(book.text(2, 6), QStringLiteral("b1"));
    }

    void checkFindsTheProgramWithoutStartingIt() {
        MessageBoxRecorder boxes;
        const int before = static_cast<int>(CollectedBooks(dir_.path()).size());
        // With the collector set as hand-over command the check succeeds silently, and running it
        // must not start that command.
        CheckExcel();
        QVERIFY(boxes.boxes.isEmpty());
        QCOMPARE(CollectedBooks(dir_.path()).size(), before); // the hand-over command never ran
    }
};

QTEST_MAIN(SendToExcelTest)
#include "test_send_to_excel.moc"
