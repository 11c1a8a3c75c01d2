/*
 * Checks on Windows that the start-up Excel check and the spreadsheet hand-over follow the .xlsx
 * association in HKEY_CLASSES_ROOT. The run skips when .xlsx already has a key there. Otherwise
 * the first test expects no program and one warning box, and the second registers a file type
 * whose open command is cmd, echoing its argument into a file in the temporary folder. QtTest runs
 * the slots in declaration order, so the warning test sees the association before it is
 * registered.
 */
#include "ExcelCheck.h"
#include "MessageBoxRecorder.h"
#include "SpreadsheetHandOver.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <windows.h>

// The hand-over without the test knob: the program Windows associates with .xlsx files gets the
// workbook, moved into the Documents folder first. The association is this test's own, a command that
// writes down the file it was given, registered for the test and removed after it. Wine reads file
// types from the machine's classes only, which is where HKEY_CLASSES_ROOT writes when the user has
// no key of that name.
class WindowsHandOverTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // A fresh UUID per run keeps this file type's key apart from any type already in the registry.
    const QString type_ = QStringLiteral("BrackenloomTest.") + QUuid::createUuid().toString(QUuid::Id128);
    // Each key written by setDefault, so cleanupTestCase can delete all of them with their
    // subkeys.
    QStringList madeKeys_;

    static bool xlsxIsRegistered() {
        HKEY key = nullptr;
        // Any failure to open the key, not just its absence, counts as no association.
        if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, L".xlsx", 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        ::RegCloseKey(key);
        return true;
    }

    void setDefault(const QString& keyName, const QString& text) {
        // A null value name sets the key's default value. The size counts bytes including the
        // terminating null, for example a 3-character text gives (3 + 1) * 2 = 8.
        QCOMPARE(::RegSetKeyValueW(HKEY_CLASSES_ROOT, reinterpret_cast<const wchar_t*>(keyName.utf16()),
                                   nullptr, REG_SZ, text.utf16(),
                                   DWORD((text.size() + 1) * sizeof(char16_t))),
                 LONG(ERROR_SUCCESS));
        // Reached only when the write succeeded, because QCOMPARE returns from this helper on
        // failure.
        madeKeys_ << keyName;
    }

private Q_SLOTS:
    void initTestCase() {
        if (xlsxIsRegistered())
            QSKIP("this Windows has a program for .xlsx files already: its association is left alone");
        qunsetenv("BRACKENLOOM_OPEN_WITH");
    }

    void cleanupTestCase() {
        for (const QString& key : madeKeys_)
            ::RegDeleteTreeW(HKEY_CLASSES_ROOT, reinterpret_cast<const wchar_t*>(key.utf16()));
        // Confirms the cleanup removed the .xlsx key the second test added.
        QVERIFY(!xlsxIsRegistered());
    }

    void withoutAnAssociationTheStartUpWarns() {
        QVERIFY(!Spreadsheet::FindSpreadsheetProgram());
        MessageBoxRecorder boxes;
        CheckExcel();
        QCOMPARE(boxes.texts(),
                 QStringList{"Excel is not installed on this computer. You need to have it installed to use "
                             "this software."});
    }

    void theAssociatedProgramOpensTheWorkbookInDocuments() {
        const QString opened = QDir::toNativeSeparators(dir_.filePath("opened.txt"));
        setDefault(".xlsx", type_);
        // Windows puts the workbook path in place of %1. The quotes around it are echoed too,
        // which is why they are stripped when the record is read back.
        setDefault(type_ + "\\shell\\open\\command",
                   "\"" + QDir::toNativeSeparators(QStandardPaths::findExecutable("cmd")) +
                       "\" /c echo \"%1\">\"" + opened + "\"");
        const auto command = Spreadsheet::FindSpreadsheetProgram();
        QVERIFY(command);
        QVERIFY2(command->program.endsWith("cmd.exe", Qt::CaseInsensitive), qPrintable(command->program));
        QVERIFY(!command->wait && !command->newDocument);
        MessageBoxRecorder boxes;
        CheckExcel();
        QCOMPARE(boxes.texts(), QStringList{});

        const QString finished = dir_.filePath("brackenloom-abcdef.xlsx");
        QFile book(finished);
        QVERIFY(book.open(QIODevice::WriteOnly) && book.write("PK workbook") == 11);
        book.close();
        // Taken before HandOver, so the test expects HandOver to move the workbook to this same
        // path.
        const QString expected = Spreadsheet::UniqueDocumentsPath();
        Spreadsheet::HandOver(finished);
        QCOMPARE(boxes.texts(), QStringList{});
        QVERIFY(!QFile::exists(finished));
        QFile moved(expected);
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QCOMPARE(moved.readAll(), QByteArray("PK workbook"));
        moved.close();
        QFile record(opened);
        // The associated command runs on its own, so the record is polled for up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(record.size() > 0, 30000);
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QString given = QString::fromLocal8Bit(record.readAll()).trimmed().remove('"');
        // Lowercased on both sides because Windows paths are compared without regard to case.
        QCOMPARE(given.toLower(), QDir::toNativeSeparators(expected).toLower());
        QVERIFY(QFile::remove(expected));
    }
};

QTEST_MAIN(WindowsHandOverTest)
#include "test_windows_hand_over.moc"
