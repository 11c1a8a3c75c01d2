/*
 * Checks where ErrorLogPath puts errorlog.txt: inside the program folder when it exists and can be
 * written, otherwise under XDG_DATA_HOME in Brackenloom. Each row sets a folder, compares the
 * path, appends an entry there and removes the file again.
 */
#include "Platform.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

// Where the error log goes: beside the program when that folder takes it, else the user's data folder.
class ErrorLogPlaceTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private Q_SLOTS:
    // Pointing XDG_DATA_HOME into the temporary folder keeps the fallback log inside it.
    void initTestCase() { qputenv("XDG_DATA_HOME", (dir_.path() + "/data").toLocal8Bit()); }

    void cleanupTestCase() { Platform::SetProgramFolder({}); }

    void logFollowsTheProgramFolder_data() {
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<bool>("beside");
        QTest::newRow("a build folder") << QStringLiteral("build") << true;
        // Never created, so the log must go to the data folder.
        QTest::newRow("missing folder") << QStringLiteral("gone/away") << false;
        // Root writes anywhere; an ordinary user cannot write an installed program's folder.
        if (::geteuid() != 0)
            QTest::newRow("root-owned install") << QStringLiteral("installed") << false;
    }
    void logFollowsTheProgramFolder() {
        QFETCH(QString, programFolder);
        QFETCH(bool, beside);
        QVERIFY(QDir().mkpath(dir_.path() + "/build"));
        QVERIFY(QDir().mkpath(dir_.path() + "/installed"));
        // Owner may only read and enter the folder, so an ordinary user cannot create the log in
        // it.
        QVERIFY(QFile::setPermissions(dir_.path() + "/installed",
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const QString folder = dir_.path() + "/" + programFolder;
        Platform::SetProgramFolder(folder);
        const QString expected =
            beside ? folder + "/errorlog.txt" : dir_.path() + "/data/Brackenloom/errorlog.txt";
        QCOMPARE(ErrorLogPath(), expected);
        QVERIFY(Platform::AppendToFile(ErrorLogPath(), "entry\n"));
        QVERIFY(QFile::exists(expected));
        // Removed so the next row starts without a log file.
        QVERIFY(QFile::remove(expected));
    }
};

QTEST_GUILESS_MAIN(ErrorLogPlaceTest)
#include "test_error_log_place.moc"
