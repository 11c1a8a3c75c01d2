/*
 * Tests the error-reporting helpers, using a MessageBoxRecorder that captures message boxes
 * instead of showing them. Each ErrorTrap is built with a form and procedure name and then called
 * with a line number and a callable. The tests check that a throw becomes exactly one recorded box
 * naming the message, form, procedure and line, and that later calls on the same trap still run.
 * They also check appended extra text, MsgBox defaults, GeneralDate, FileExists and ProgramPath.
 */
#include "ErrorTrap.h"
#include "MessageBoxRecorder.h"
#include "Platform.h"

#include <QDateTime>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

class ErrorTrapTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportTextIsExact() {
        MessageBoxRecorder boxes;
        ErrorTrap trap{QStringLiteral("Form1"), QStringLiteral("Form_Load")};
        // Only the AppError description and the line number passed to the trap show up in the
        // expected text; the error number does not.
        trap(104, [] { throw AppError(53, QStringLiteral("File not found")); });
        QCOMPARE(boxes.boxes.size(), 1);
        const auto& box = boxes.boxes.first();
        QCOMPARE(box.title, QStringLiteral("Application Error"));
        QCOMPARE(box.style, 48);
        QCOMPARE(box.text,
                 QStringLiteral("File not found\r\nin Brackenloom11/7/2013.Form1.Form_Load at line 104\r\r"
                                "Please email screenshot of this message to ") +
                     kSupportAddress);
    }

    void stepsAfterAFailureStillRun() {
        MessageBoxRecorder boxes;
        ErrorTrap trap{QStringLiteral("Form3"), QStringLiteral("PushButton1_Click")};
        QStringList ran;
        trap(100, [&] { ran << "100"; });
        // The trap returns false when its callable throws, and reports a std::runtime_error's
        // what() text just as it reports an AppError description.
        const bool ok = trap(102, [&] {
            ran << "102";
            throw std::runtime_error("boom");
        });
        trap(104, [&] { ran << "104"; });
        QVERIFY(!ok);
        QCOMPARE(ran, (QStringList{"100", "102", "104"}));
        // The count runs across every call on one trap: the calls for 100 and 104 succeed and only
        // 102 fails, which gives 1.
        QCOMPARE(trap.errorCount(), 1);
        QVERIFY(boxes.boxes.first().text.startsWith(
            "boom\r\nin Brackenloom11/7/2013.Form3.PushButton1_Click at line 102"));
    }

    void failingIfTestRunsItsBody() {
        MessageBoxRecorder boxes;
        ErrorTrap trap{QStringLiteral("Form1"), QStringLiteral("Form_Load")};
        // test() returns true when its body throws, so an error inside the condition counts as
        // taken; a body that returns false gives false and records no box.
        QVERIFY(
            trap.test(108, []() -> bool { throw AppError(75, QStringLiteral("Path/File access error")); }));
        QVERIFY(!trap.test(110, [] { return false; }));
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(boxes.boxes.first().text.contains("at line 108"));
    }

    void extraLinesFollowTheReport() {
        MessageBoxRecorder boxes;
        ErrorTrap trap{QStringLiteral("Form1"), QStringLiteral("PushButton7_Click")};
        // The callable's text is appended after the support address, so its leading \r is what
        // separates it from the report.
        trap.setExtraText([] { return QStringLiteral("\rSubject: x"); });
        trap(116,
             [] { throw AppError(1004, QStringLiteral("Application-defined or object-defined error")); });
        QVERIFY(boxes.boxes.first().text.endsWith(kSupportAddress + "\rSubject: x"));
    }

    void boxesWithoutTitleUseTheProgramName() {
        MessageBoxRecorder boxes;
        MsgBox(QStringLiteral("Done."));
        // With no title given, MsgBox uses the program name as the title and a style of 0.
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Brackenloom"));
        QCOMPARE(boxes.boxes.first().style, 0);
    }

    void generalDateDropsMidnightTime() {
        // Sets the C locale as the default so the time part has a known format; the midnight case
        // still compares against the system locale's short date.
        QLocale::setDefault(QLocale::c());
        const QDateTime noon(QDate(2013, 11, 7), QTime(12, 30, 5));
        const QDateTime midnight(QDate(2013, 11, 7), QTime(0, 0));
        const QString withTime = GeneralDate(noon);
        // Both 24-hour and AM/PM renderings pass, and the actual string is printed on failure.
        QVERIFY2(withTime.contains("12:30:05") || withTime.contains("12:30:05 PM"), qPrintable(withTime));
        QVERIFY(!withTime.contains("UTC"));
        QCOMPARE(GeneralDate(midnight), QLocale::system().toString(midnight.date(), QLocale::ShortFormat));
    }

    void fileExistsOnlyForReadableEntries() {
        QTemporaryDir dir;
        QFile f(dir.filePath("HAND-M.CUR"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(FileExists(dir.filePath("HAND-M.CUR")));
        QVERIFY(!FileExists(dir.filePath("missing.cur")));
        // An empty path counts as missing.
        QVERIFY(!FileExists(QString()));
        Platform::SetProgramFolder(dir.path());
        QCOMPARE(ProgramPath("x/o.cjs"), dir.path() + "/x/o.cjs");
        // Restores the empty program folder so that later tests see the default location.
        Platform::SetProgramFolder({});
    }
};

QTEST_GUILESS_MAIN(ErrorTrapTest)
#include "test_error_trap.moc"
