/*
 * Checks where ErrorLogPath points and that AppendToFile writes raw bytes there, using four
 * program folders built in one temporary directory. Each data row names a folder and says whether
 * the log should sit beside it or fall back to the per-user path. Every row sets the program
 * folder, then deletes the user log before asking for the path, so a log left by an earlier row
 * cannot satisfy the check.
 */
#include "Platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Where the error log goes on Windows: beside the program when the file opens there for appending,
// else %LOCALAPPDATA%\Brackenloom\errorlog.txt. Wine enforces no permissions, so a program folder that
// cannot take the log is one where errorlog.txt is a folder.
class WindowsErrorLogTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // The per-user fallback path, with the environment variable's separators changed to forward
    // slashes so it compares against Qt-style paths.
    static QString userLog() {
        return QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA")) +
               QStringLiteral("/Brackenloom/errorlog.txt");
    }

private Q_SLOTS:
    // Resets the program folder and deletes the fallback log so the user's folder keeps nothing
    // from the run.
    void cleanupTestCase() {
        Platform::SetProgramFolder({});
        QFile::remove(userLog());
    }

    void logFollowsWhatTheProgramFolderTakes_data() {
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<bool>("beside");
        QTest::newRow("an unpacked copy") << QStringLiteral("copy") << true;
        QTest::newRow("a log there already") << QStringLiteral("logged") << true;
        QTest::newRow("errorlog.txt is a folder") << QStringLiteral("installed") << false;
        QTest::newRow("missing folder") << QStringLiteral("gone/away") << false;
    }
    void logFollowsWhatTheProgramFolderTakes() {
        QFETCH(QString, programFolder);
        QFETCH(bool, beside);
        QVERIFY(!qEnvironmentVariable("LOCALAPPDATA").isEmpty());
        // mkpath also succeeds when the folder already exists, so every row rebuilds the same
        // layout without failing.
        QVERIFY(QDir().mkpath(dir_.path() + "/copy"));
        // A folder named errorlog.txt means the log cannot be opened beside the program.
        QVERIFY(QDir().mkpath(dir_.path() + "/installed/errorlog.txt"));
        QVERIFY(QDir().mkpath(dir_.path() + "/logged"));
        QFile earlier(dir_.path() + "/logged/errorlog.txt");
        // "earlier\r\n" is 9 bytes, so a short write fails the row.
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("earlier\r\n") == 9);
        earlier.close();

        const QString folder = dir_.path() + "/" + programFolder;
        Platform::SetProgramFolder(folder);
        const QString expected = beside ? folder + "/errorlog.txt" : userLog();
        // Only the logged folder starts with content, and the new entries must come after it.
        const QByteArray before = programFolder == "logged" ? QByteArray("earlier\r\n") : QByteArray();
        QFile::remove(userLog());
        // Compared cleaned and lowercased, because the two paths may differ in separators or case.
        QCOMPARE(QDir::cleanPath(ErrorLogPath()).toLower(), expected.toLower());
        // Looking left nothing behind.
        QCOMPARE(QFileInfo(expected).exists(), !before.isEmpty());

        const QByteArray entry = "11/7/2013 10:00:00 : failed\r\n" + QByteArray(52, '*') + "\r\n";
        QVERIFY(Platform::AppendToFile(ErrorLogPath(), entry));
        QVERIFY(Platform::AppendToFile(ErrorLogPath(), "\xc3\xa9\r\n"));
        QFile log(expected);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), before + entry + "\xc3\xa9\r\n"); // bytes as given: UTF-8, CR LF
        log.close();
        // Deleting the log lets the next row start with no log beside its folder.
        QVERIFY(QFile::remove(expected));
    }
};

QTEST_GUILESS_MAIN(WindowsErrorLogTest)
#include "test_windows_error_log.moc"
