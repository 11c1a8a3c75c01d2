/*
 * Tests the spreadsheet automation object directly, without the window: CreateObject gives an
 * application, Workbooks().Add a workbook, ActiveSheet a sheet whose cells take text and dates. A
 * workbook is written to the private hand-over folder and, once every reference to it is released,
 * handed over when the application was visible or deleted when it was not. The tests cover row
 * order, sheet bounds, auto-fit widths, date precision, clearing of the hand-over folder and the
 * choice of desktop program. The environment points the runtime, home and temporary folders into
 * one temporary folder, and the hand-over command at the collector script.
 */
#include "AppError.h"
#include "MessageBoxRecorder.h"
#include "SpreadsheetAutomation.h"
#include "SpreadsheetHandOver.h"
#include "WorkbookReader.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

// The application object on its own: cell order, sheet bounds, auto-fit, release and hand-over.
using namespace Spreadsheet;

class SpreadsheetAutomationTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString tmp_;

    QStringList Books() const { return CollectedBooks(dir_.path()); }
    // Lists files with the export's name prefix in the hand-over folder, that is, workbooks still
    // in progress or waiting.
    QStringList LeftInTemp() const {
        return QDir(tmp_).entryList({QStringLiteral("brackenloom-*")}, QDir::Files);
    }

    // Returns the AppError number f throws, or 0 when it returns normally; any other exception
    // passes through.
    static long ErrorNumberOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const AppError& e) {
            return e.number();
        }
        return 0;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QDir().mkpath(dir_.path() + "/run");
        QDir().mkpath(dir_.path() + "/home");
        QDir().mkpath(dir_.path() + "/tmp");
        qputenv("XDG_RUNTIME_DIR", (dir_.path() + "/run").toLocal8Bit());
        qputenv("HOME", (dir_.path() + "/home").toLocal8Bit());
        qputenv("TMPDIR", (dir_.path() + "/tmp").toLocal8Bit());
        // Expected hand-over folder: a folder under XDG_RUNTIME_DIR, checked against
        // HandOverFolder below.
        tmp_ = dir_.path() + "/run/brackenloom"; // workbooks in progress and waiting for the program
        qputenv("BRACKENLOOM_OPEN_WITH", WriteCollectorScript(dir_.path()).toLocal8Bit());
    }

    // Workbooks hold private mail: they wait in a folder of the user's own, and those of earlier
    // exports (and of older versions, left in the shared temporary folder) go at the next export.
    void handOverFolderIsPrivateAndCleared() {
        // Creates an empty file and backdates its modification time by ageSeconds, so clearing can
        // tell old files from fresh ones.
        const auto makeFile = [](const QString& path, int ageSeconds) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds),
                                  QFileDevice::FileModificationTime));
        };
        QCOMPARE(HandOverFolder(), tmp_);
        const QString oldHere = tmp_ + "/brackenloom-aaaaaa.xlsx",
                      freshHere = tmp_ + "/brackenloom-bbbbbb.xlsx";
        const QString other = tmp_ + "/notes.xlsx", oldShared = dir_.path() + "/tmp/brackenloom-cccccc.xlsx";
        makeFile(oldHere, 3600);
        makeFile(freshHere, 0); // a spreadsheet program may still be starting on it
        makeFile(other, 3600);
        makeFile(oldShared, 3600);
        // Widening the mode first proves the next export narrows it back to owner-only, not just
        // that the folder was created that way.
        QVERIFY(::chmod(QFile::encodeName(tmp_).constData(), 0755) == 0); // widened by someone
        CreateObject("Excel.Application")->Workbooks().Add();             // never shown: discarded
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(tmp_).constData(), &st) == 0);
        // Only the owner may read, write or enter the folder (0700).
        QCOMPARE(st.st_mode & 0777, 0700u);
        QVERIFY(!QFile::exists(oldHere));
        QVERIFY(!QFile::exists(oldShared));
        // Only old files with the export's prefix go: the fresh one and the differently named one
        // stay, and the test removes them itself.
        QVERIFY(QFile::exists(freshHere));
        QVERIFY(QFile::exists(other));
        QFile::remove(freshHere);
        QFile::remove(other);
    }

    void onlyTheKnownIdentifierCreatesAnObject() {
        QVERIFY(CreateObject("Excel.Application"));
        // Any other identifier is refused with CannotCreateObject instead of producing an object.
        QCOMPARE(ErrorNumberOf([] { CreateObject("Word.Application"); }), ErrorNumber::CannotCreateObject);
    }

    void rowsAreWrittenFromTheTop() {
        const int before = static_cast<int>(Books().size());
        {
            auto app = CreateObject("Excel.Application");
            auto wb = app->Workbooks().Add();
            app->setVisible(true);
            Worksheet sheet = wb->ActiveSheet();
            sheet.cells(3, 2).setValue(u"b");
            sheet.cells(3, 1).setValue(u"a"); // any column order within the row
            // Rows must be written top down: once row 3 has a cell, row 2 fails with 1004. Row and
            // column 0, and anything past kMaxRows or kMaxColumns, fail the same way.
            QCOMPARE(ErrorNumberOf([&] { sheet.cells(2, 1).setValue(u"too late"); }), 1004L);
            sheet.cells(5, 1).setValue(u"c");
            QCOMPARE(ErrorNumberOf([&] { sheet.cells(0, 1).setValue(u"x"); }), 1004L);
            QCOMPARE(ErrorNumberOf([&] { sheet.cells(5, 0).setValue(u"x"); }), 1004L);
            QCOMPARE(ErrorNumberOf([&] { sheet.cells(5, kMaxColumns + 1).setValue(u"x"); }), 1004L);
            QCOMPARE(ErrorNumberOf([&] { sheet.cells(kMaxRows + 1, 1).setValue(u"x"); }), 1004L);
            sheet.cells(5, kMaxColumns).setValue(u"last column");
            sheet.cells(kMaxRows, 1).setValue(u"last row");
            QCOMPARE(Books().size(), before); // nothing handed over while references remain
            // Releasing the application is not enough, because wb is still alive until the block
            // ends.
            app.reset();
            QCOMPARE(Books().size(), before); // the workbook reference still holds it
        }
        // The handed-over workbook appears only when the last reference goes out of scope.
        QCOMPARE(Books().size(), before + 1);
        const ReadBook book = ReadWorkbook(Books().last());
        QVERIFY2(book.ok, qPrintable(book.error));
        QCOMPARE(book.cells.size(), 5);
        QCOMPARE(book.text(3, 1), QStringLiteral("a"));
        QCOMPARE(book.text(3, 2), QStringLiteral("b"));
        QCOMPARE(book.text(5, 1), QStringLiteral("c"));
        QCOMPARE(book.text(5, kMaxColumns), QStringLiteral("last column"));
        QCOMPARE(book.text(kMaxRows, 1), QStringLiteral("last row"));
        // The in-progress file in the hand-over folder is gone after the hand-over.
        QVERIFY(LeftInTemp().isEmpty());
    }

    void autoFitFollowsTheLongestText() {
        {
            auto app = CreateObject("Excel.Application");
            app->setVisible(true);
            auto wb = app->Workbooks().Add();
            Worksheet sheet = wb->ActiveSheet();
            sheet.cells(1, 1).setValue(u"abc");
            // Column 1 is sized by its longest text, 8 characters, giving a width of at least 8
            // and less than 11.
            sheet.cells(2, 1).setValue(u"abcdefgh");                   // the longest in column 1
            // Each CJK character counts double, so these 4 characters give column 2 the same width
            // as column 1.
            sheet.cells(2, 2).setValue(QString::fromUtf8("中文中文")); // wide: as wide as eight narrow ones
            // 300 characters are capped at kMaxColumnWidth.
            sheet.cells(2, 4).setValue(QString(300, QChar(u'w')));
            sheet.cells(3, 5).setValue(QString::fromUtf8("\xF0\x9F\x98\x80")); // one character, two units
            sheet.Columns().AutoFit();
        }
        const ReadBook book = ReadWorkbook(Books().last());
        QVERIFY2(book.ok, qPrintable(book.error));
        QCOMPARE(book.widths.keys(), QList<int>({1, 2, 4, 5})); // column 3 keeps the default
        QVERIFY(book.widths[1] >= 8 && book.widths[1] < 11);
        QCOMPARE(book.widths[2], book.widths[1]);
        QVERIFY(book.widths[4] >= kMaxColumnWidth && book.widths[4] < kMaxColumnWidth + 1);
        // A surrogate pair counts as one character, so the width stays small.
        QVERIFY(book.widths[5] >= 2 && book.widths[5] < 5);
    }

    // Every second of a day, over the whole range of dates: read back as written, and stored at or
    // just above the second, never below (a program that cuts the fraction would show the one before).
    void dateCellsKeepTheirSecond() {
        // 1 March 1900 is the first accepted date here; 28 February 1900 is rejected below with
        // 1004.
        const QDateTime first(QDate(1900, 3, 1), QTime(0, 0));
        const QDateTime last(QDate(9999, 12, 31), QTime(23, 59, 59));
        // The range is split into 4000 steps, and i % 997 extra seconds vary the time of day from
        // sample to sample; the last sample is the final second of 9999.
        const qint64 step = first.secsTo(last) / 4000;
        QList<QDateTime> written;
        {
            auto app = CreateObject("Excel.Application");
            app->setVisible(true);
            Worksheet sheet = app->Workbooks().Add()->ActiveSheet();
            QCOMPARE(ErrorNumberOf([&] { sheet.cells(1, 1).setDate(QDate(1900, 2, 28), {}, "d", u"x"); }),
                     1004L);
            for (int i = 0; i <= 4000; ++i) {
                written << (i < 4000 ? first.addSecs(i * step + i % 997) : last);
                sheet.cells(i + 1, 1).setDate(written[i].date(), written[i].time(), "yyyy-mm-dd hh:mm:ss",
                                              u"x");
            }
        }
        const ReadBook book = ReadWorkbook(Books().last());
        QVERIFY2(book.ok, qPrintable(book.error));
        for (int i = 0; i < written.size(); ++i) {
            QCOMPARE(book.dateTime(i + 1, 1), written[i]);
            // The stored serial's day fraction times 86400, truncated, must give the written
            // second: the value may sit slightly above the second, never below it.
            const double day = book.cells.value({i + 1, 1}).stored.toDouble();
            QCOMPARE(qint64((day - std::floor(day)) * 86400),
                     written[i].time().msecsSinceStartOfDay() / 1000);
        }
    }

    void invisibleApplicationLeavesNothingBehind() {
        const int before = static_cast<int>(Books().size());
        {
            auto app = CreateObject("Excel.Application");
            auto wb = app->Workbooks().Add();
            wb->ActiveSheet().cells(1, 1).setValue(u"never shown");
            // The workbook exists on disk while it is being written, even when it is never shown.
            QVERIFY(!LeftInTemp().isEmpty());
        }
        // An invisible application's workbook is deleted on release and never handed over.
        QCOMPARE(Books().size(), before);
        QVERIFY(LeftInTemp().isEmpty());
    }

    void everyWorkbookOfAVisibleApplicationIsHandedOver() {
        const int before = static_cast<int>(Books().size());
        {
            auto app = CreateObject("Excel.Application");
            app->setVisible(true);
            app->Workbooks().Add()->ActiveSheet().cells(1, 1).setValue(u"first");
            app->Workbooks().Add()->ActiveSheet().cells(1, 1).setValue(u"second");
        }
        const QStringList books = Books().mid(before);
        QCOMPARE(books.size(), 2);
        QCOMPARE(ReadWorkbook(books[0]).text(1, 1), QStringLiteral("first"));
        QCOMPARE(ReadWorkbook(books[1]).text(1, 1), QStringLiteral("second"));
    }

    // Stand-ins for desktop programs that record how they were called.
    void desktopProgramsAreFoundOnThePath_data() {
        QTest::addColumn<QStringList>("programs");
        QTest::addColumn<QString>("expectedCall");
        QTest::newRow("office suite first")
            << QStringList{"soffice", "xdg-open", "xdg-mime"} << QStringLiteral("soffice --calc -n BOOK");
        // An opener that edits the file itself gets a copy in the documents folder, never the hidden one.
        QTest::newRow("desktop default")
            << QStringList{"xdg-open", "xdg-mime"} << QStringLiteral("xdg-open HOME/Documents/Book1.xlsx");
    }
    void desktopProgramsAreFoundOnThePath() {
        QFETCH(QStringList, programs);
        QFETCH(QString, expectedCall);
        QTemporaryDir bin;
        const QString log = bin.filePath("calls");
        for (const QString& name : programs) {
            QFile f(bin.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (name == "xdg-mime")
                f.write("#!/bin/sh\necho calc.desktop\n");
            else
                f.write(QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\n").arg(name, log).toUtf8());
            f.close();
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        }
        MessageBoxRecorder boxes;
        const QByteArray openWith = qgetenv("BRACKENLOOM_OPEN_WITH");
        const QByteArray path = qgetenv("PATH");
        qunsetenv("BRACKENLOOM_OPEN_WITH");
        // The hand-over command is unset so the program is looked up on PATH.
        qputenv("PATH", bin.path().toLocal8Bit()); // only the stand-ins, never a real office suite
        QString book;
        {
            auto app = CreateObject("Excel.Application");
            app->setVisible(true);
            app->Workbooks().Add()->ActiveSheet().cells(1, 1).setValue(u"x");
            // Read while the workbook is still open, since on release it is handed over and the
            // name would be lost.
            book = LeftInTemp().value(0);
        }
        qputenv("BRACKENLOOM_OPEN_WITH", openWith);
        qputenv("PATH", path);
        QVERIFY(!book.isEmpty());
        const QString expected =
            QString(expectedCall).replace("BOOK", tmp_ + "/" + book).replace("HOME", dir_.path() + "/home");
        // The opened file is the last word of the expected call: the hidden workbook for the first
        // row, the copy in Documents for the second.
        const QString opened = expected.section(u' ', -1);
        QCOMPARE(ReadWorkbook(opened).text(1, 1), QStringLiteral("x"));
        // Started detached: the stand-in may have created its log without having written the line yet.
        const auto logged = [&log] {
            QFile calls(log);
            return calls.open(QIODevice::ReadOnly) ? QString::fromUtf8(calls.readAll()) : QString();
        };
        // Waits up to 10 seconds for a complete logged line before comparing.
        QTRY_VERIFY_WITH_TIMEOUT(logged().endsWith(u'\n'), 10000);
        QCOMPARE(logged().trimmed(), expected);
        QVERIFY(boxes.boxes.isEmpty());
        QFile::remove(opened); // the stand-in never reads it
        // In both cases nothing remains in the hand-over folder once the program has been started.
        QVERIFY(LeftInTemp().isEmpty());
    }

    void failedHandOverSaysWhereTheWorkbookIs() {
        MessageBoxRecorder boxes;
        const QByteArray previous = qgetenv("BRACKENLOOM_OPEN_WITH");
        // /bin/false exits with failure, so the hand-over counts as failed.
        qputenv("BRACKENLOOM_OPEN_WITH", "/bin/false");
        {
            auto app = CreateObject("Excel.Application");
            app->setVisible(true);
            app->Workbooks().Add()->ActiveSheet().cells(1, 1).setValue(u"kept");
        }
        qputenv("BRACKENLOOM_OPEN_WITH", previous);
        // Exactly one box, naming the failed command and the path where the workbook was kept.
        QCOMPARE(boxes.boxes.size(), 1);
        const QString prefix = QStringLiteral(
            "The spreadsheet program could not be started (/bin/false). The workbook was saved as:\r\n");
        QVERIFY2(boxes.boxes[0].text.startsWith(prefix), qPrintable(boxes.boxes[0].text));
        // The path follows the prefix, and that file must still hold the written cell.
        const QString path = boxes.boxes[0].text.mid(prefix.size());
        QCOMPARE(ReadWorkbook(path).text(1, 1), QStringLiteral("kept"));
        QFile::remove(path);
    }
};

QTEST_GUILESS_MAIN(SpreadsheetAutomationTest)
#include "test_spreadsheet_automation.moc"
