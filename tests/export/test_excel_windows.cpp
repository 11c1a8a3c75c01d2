#include "DateNumberFormat.h"
#include "ExcelCheck.h"
#include "ExcelStandIn.h"
#include "ListForm.h"
#include "MessageBoxRecorder.h"
#include "Platform.h"
#include "SpreadsheetBackend.h"

#include <QTemporaryDir>
#include <QtTest>

// Windows, under Wine: the Excel check and "Send To Excel" through Excel's automation, against the
// stand-in automation server registered in the run's prefix.
namespace {
const QString kDone = QStringLiteral("Done.");
const QString kMissing = QStringLiteral(
    "Excel is not installed on this computer. You need to have it installed to use this software.");

// Texts a spreadsheet program would take for formulas, numbers, booleans or dates.
const QStringList kLookAlikes = {QStringLiteral("=cmd|' /C calc'!A0"),
                                 QStringLiteral("+1"),
                                 QStringLiteral("-1"),
                                 QStringLiteral("@SUM(A1)"),
                                 QStringLiteral("00123"),
                                 QStringLiteral("1/2/2024"),
                                 QStringLiteral("TRUE"),
                                 QStringLiteral("'quoted"),
                                 QStringLiteral("+ plus subject"),
                                 QStringLiteral("-minus subject"),
                                 QStringLiteral("@at subject")};

QDateTime When(int i) {
    return QDateTime(QDate(2024, 3, 14).addDays(i), QTime(9 + i % 10, i % 60, i % 50));
}

// Row i of a list: its date written from When(i), and look-alike texts in every field.
Message Row(int i, const QString& body) {
    const QString look = kLookAlikes[i % kLookAlikes.size()];
    return {GeneralDate(When(i)),
            QStringLiteral("From ") + look,
            look,
            QStringLiteral("a%1@example.com").arg(i),
            kLookAlikes[(i + 3) % kLookAlikes.size()],
            body,
            true};
}

QList<QDateTime> Dates(int count) {
    QList<QDateTime> dates;
    for (int i = 0; i < count; ++i)
        dates << When(i);
    return dates;
}

QString Pieces(const QString& head, int length) {
    QString body = head;
    while (body.size() < length)
        body += QStringLiteral(" word=%1").arg(body.size());
    return body.left(length);
}

// What the sheet must hold for a list of rows made by Row(): (type, value) by (row, column).
using Grid = QMap<QPair<int, int>, QPair<QString, QString>>;
Grid Expected(const QList<Message>& rows) {
    const GeneralDateFormats& f = GeneralDateFormat();
    const QString code = DateNumberFormat(f.locale, f.date, f.time);
    Grid grid;
    for (int c = 1; c <= kTitles.size(); ++c)
        grid[{1, c}] = {QStringLiteral("text"), kTitles[c - 1]};
    for (int i = 0; i < rows.size(); ++i) {
        const int r = i + 2;
        const QDateTime t = When(i);
        // A locale whose dates no number format shows keeps the list's text.
        grid[{r, 1}] = code.isEmpty()
                           ? qMakePair(QStringLiteral("text"), rows[i].date)
                           : qMakePair(QStringLiteral("date"),
                                       QString::number(Spreadsheet::DateSerial(t.date(), t.time()), 'g', 17) +
                                           u' ' + code);
        const QString fields[] = {rows[i].from, rows[i].name, rows[i].address, rows[i].subject};
        for (int k = 2; k <= 5; ++k)
            if (QString text = QString(fields[k - 2]).remove(u'='); !text.isEmpty())
                grid[{r, k}] = {QStringLiteral("text"), text};
        for (int p = 0; p * 1022 < rows[i].body.size(); ++p)
            grid[{r, 6 + p}] = {QStringLiteral("text"), rows[i].body.mid(p * 1022, 1022)};
    }
    return grid;
}

Grid Held(const QJsonObject& result) {
    Grid grid;
    const auto cells = ExcelStandIn::Cells(result);
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const QString type = it->value(QStringLiteral("type")).toString();
        const QJsonValue v = it->value(QStringLiteral("value"));
        grid[it.key()] = {type, type == QStringLiteral("date")
                                    ? QString::number(v.toDouble(), 'g', 17) + u' ' +
                                          it->value(QStringLiteral("format")).toString()
                                    : v.toVariant().toString()};
    }
    return grid;
}
} // namespace

class ExcelWindowsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // The workbook writer's hand-over must not be what the tests see.
        qputenv("BRACKENLOOM_OPEN_WITH", "cmd.exe /c exit 1");
    }

    void checkFindsExcelsAutomation() {
        MessageBoxRecorder boxes;
        {
            ExcelStandIn excel(dir_.path());
            QVERIFY(excel.registered());
            CheckExcel();
            QCOMPARE(boxes.texts(), QStringList());
            const QJsonObject result = excel.result();
            QCOMPARE(
                result.value(QStringLiteral("calls")).toObject().value(QStringLiteral("invokes")).toInt(), 0);
            QCOMPARE(result.value(QStringLiteral("visible")).toBool(), false);
        }
        qunsetenv("BRACKENLOOM_OPEN_WITH"); // and Wine knows no program for .xlsx files
        CheckExcel();
        qputenv("BRACKENLOOM_OPEN_WITH", "cmd.exe /c exit 1");
        QCOMPARE(boxes.texts(), QStringList{kMissing});
    }

    // Every text lands as the exact text, whatever it looks like; dates are date cells.
    void exportHoldsTheListsTexts() {
        MessageBoxRecorder boxes;
        QList<Message> rows;
        for (int i = 0; i < 300; ++i)
            rows << Row(i, i % 7 == 0 ? Pieces(kLookAlikes[i % kLookAlikes.size()], 2600)
                                      : kLookAlikes[(i + 5) % kLookAlikes.size()]);
        rows[1].ticked = false;
        auto form = MakeForm(rows, Dates(300));
        ExcelStandIn excel(dir_.path());
        QVERIFY(excel.registered());
        QTest::mouseClick(form->PushButton7, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{kDone});

        const QJsonObject result = excel.result();
        QVERIFY2(!result.isEmpty(), "the stand-in wrote nothing");
        Grid expected = Expected(rows);
        for (int c = 1; c <= 5 + 3; ++c) // the unticked row stays empty
            expected.remove({3, c});
        const Grid held = Held(result);
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(held.value(it.key()) == it.value(),
                     qPrintable(QStringLiteral("(%1, %2): %3 %4, expected %5 %6")
                                    .arg(it.key().first)
                                    .arg(it.key().second)
                                    .arg(held.value(it.key()).first, held.value(it.key()).second,
                                         it.value().first, it.value().second)));
        QCOMPARE(held.size(), expected.size());
        QVERIFY(result.value(QStringLiteral("visible")).toBool());
        QVERIFY(result.value(QStringLiteral("userControl")).toBool());
        const QJsonObject calls = result.value(QStringLiteral("calls")).toObject();
        QCOMPARE(calls.value(QStringLiteral("unknownNames")).toArray().size(), 0); // never saved nor closed
        QVERIFY2(calls.value(QStringLiteral("invokes")).toInt() < 20,
                 qPrintable(QString::number(calls.value(QStringLiteral("invokes")).toInt())));
    }

    // A cell Excel refuses: its block goes again cell by cell, and the report names that cell's step
    // and record; the other cells are in Excel, and the export ends as usual.
    void refusedCellIsReportedWithItsRecord() {
        MessageBoxRecorder boxes;
        QList<Message> rows;
        for (int i = 0; i < 5; ++i)
            rows << Row(i, QStringLiteral("body %1").arg(i));
        auto form = MakeForm(rows, Dates(5));
        ExcelStandIn excel(dir_.path(), {QStringLiteral("--fail-cell"), QStringLiteral("E4")});
        QVERIFY(excel.registered());
        QTest::mouseClick(form->PushButton7, Qt::LeftButton);
        QCOMPARE(boxes.boxes.size(), 2);
        const QString report = boxes.boxes[0].text;
        QVERIFY2(report.startsWith(QStringLiteral("Cell E4 refuses the value\r\n")), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("PushButton7_Click at line 162\r\r")), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("\rSubject: ") + rows[2].subject + QStringLiteral("\r\r")),
                 qPrintable(report));
        QCOMPARE(boxes.boxes[1].text, kDone);
        const Grid held = Held(excel.result());
        Grid expected = Expected(rows);
        expected.remove({4, 5});
        QCOMPARE(held, expected);
    }

    // Excel ends in the middle, or cannot make a workbook: one report, no "Done.", no hang.
    void stopsWithOneReport_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("record"); // the list row the report names (0: none)
        QTest::addColumn<int>("rowsHeld");
        QTest::newRow("no workbook") << QStringList{"--fail-member", "Workbooks.Add"} << "line 108" << 0 << 0;
        // Calls 1-4 make the workbook and show it, 5-8 write the first block of 256 rows; the process
        // vanishes in call 9, the second block's first.
        QTest::newRow("gone") << QStringList{"--exit-after", "9"} << "line 134" << 256 << 256;
    }
    void stopsWithOneReport() {
        QFETCH(QStringList, options);
        QFETCH(QString, line);
        QFETCH(int, record);
        QFETCH(int, rowsHeld);
        MessageBoxRecorder boxes;
        QList<Message> rows;
        for (int i = 0; i < 600; ++i)
            rows << Row(i, QStringLiteral("body"));
        auto form = MakeForm(rows, Dates(600));
        ExcelStandIn excel(dir_.path(), options);
        QVERIFY(excel.registered());
        QTest::mouseClick(form->PushButton7, Qt::LeftButton);
        QCOMPARE(boxes.boxes.size(), 1);
        const QString report = boxes.boxes[0].text;
        QVERIFY2(report.contains(line), qPrintable(report));
        if (record)
            QVERIFY2(report.contains(QStringLiteral("\rSubject: ") + rows[record - 1].subject),
                     qPrintable(report));
        int lastRow = 0;
        for (const auto& at : ExcelStandIn::Cells(excel.result()).keys())
            lastRow = std::max(lastRow, at.first);
        QCOMPARE(lastRow, rowsHeld);
    }
};

QTEST_MAIN(ExcelWindowsTest)
#include "test_excel_windows.moc"
