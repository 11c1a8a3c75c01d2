#include "EnvironmentChecks.h"
#include "MessageBoxRecorder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

// The online check with Windows' own ping (Wine ships one), and the capture's Windows half: no window,
// output in the console's OEM code page, a command stopped on time.
class WindowsOnlineCheckTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        OnlineCheck::SetHost({});
        OnlineCheck::SetPingProgram({});
        OnlineCheck::SetTimeLimitMs(-1);
    }

    void pingIsAskedForOneRequestOfThreeSeconds() {
        OnlineCheck::SetHost("192.0.2.1");
        QCOMPARE(OnlineCheck::PingCommandLine(), QStringLiteral("ping -n 1 -w 3000 192.0.2.1"));
    }

    // Reply lines as Windows prints them in some of its languages, and lines that are no reply.
    void aReplyIsFoundInTranslatedOutput_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("reply");
        QTest::newRow("English") << "Reply from 127.0.0.1: bytes=32 time<1ms TTL=128\r\n" << true;
        QTest::newRow("French") << "Réponse de 127.0.0.1 : octets=32 temps<1ms TTL=128\r\n" << true;
        QTest::newRow("German") << "Antwort von 127.0.0.1: Bytes=32 Zeit<1ms TTL=128\r\n" << true;
        QTest::newRow("lower-case ttl") << "Reply from ::1: time<1ms ttl=64\r\n" << true;
        QTest::newRow("timed out") << "Pinging 10.0.0.1 with 32 bytes of data:\r\nRequest timed out.\r\n"
                                   << false;
        QTest::newRow("unreachable") << "Reply from 10.0.0.254: Destination host unreachable.\r\n" << false;
        QTest::newRow("TTL expired") << "Reply from 10.0.0.254: TTL expired in transit.\r\n" << false;
        QTest::newRow("nothing") << "" << false;
    }
    void aReplyIsFoundInTranslatedOutput() {
        QFETCH(QString, output);
        QFETCH(bool, reply);
        QCOMPARE(OnlineCheck::IsReply(output), reply);
    }

    void theRealPing_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("warned");
        QTest::newRow("loopback answers") << "127.0.0.1"
                                          << "" << false;
        // A label over 63 characters fails in the resolver itself: no query leaves the machine.
        QTest::newRow("name that cannot resolve") << QString(70, 'x') + ".invalid"
                                                  << "" << true;
        QTest::newRow("ping missing") << "127.0.0.1" << QDir::tempPath() + "/no-ping-here.exe" << true;
    }
    void theRealPing() {
        QFETCH(QString, host);
        QFETCH(QString, program);
        QFETCH(bool, warned);
        OnlineCheck::SetHost(host);
        OnlineCheck::SetPingProgram(program);
        if (!warned) {
            const QString output = GetCommandOutput(OnlineCheck::PingCommandLine(), {4000, {}});
            QVERIFY2(output.contains("TTL=", Qt::CaseInsensitive) && output.contains("127.0.0.1"),
                     qPrintable(output));
        }
        MessageBoxRecorder boxes;
        QElapsedTimer t;
        t.start();
        CheckOnline();
        QVERIFY2(t.elapsed() < 20000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(boxes.texts(), warned ? QStringList{kOfflineMessage} : QStringList{});
    }

    // Console programs write in the OEM code page: byte 0x82 is "é" in the Western ones.
    void outputIsReadInTheOemCodePage() {
        if (const UINT oem = ::GetOEMCP(); oem != 437 && oem != 850 && oem != 858)
            QSKIP(qPrintable(QStringLiteral("OEM code page %1 has no é at 0x82").arg(oem)));
        QTemporaryDir dir;
        QFile file(dir.filePath("oem.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("caf\x82 \x9c\r\n"); // "café £"
        file.close();
        const QString native = QDir::toNativeSeparators(file.fileName());
        QCOMPARE(GetCommandOutput("cmd /c type '" + native + "'"), QStringLiteral("café £\r\n"));
        QCOMPARE(DecodeCommandOutput("caf\x82"), QStringLiteral("café"));
    }

    void aCommandThatRunsOnIsStopped() {
        QElapsedTimer t;
        t.start();
        // One reply a second for 30 seconds, stopped after 1.5.
        const QString output = GetCommandOutput("ping -n 30 127.0.0.1", {1500, {}});
        QVERIFY2(t.elapsed() < 15000, qPrintable(QString::number(t.elapsed())));
        QVERIFY2(output.count("TTL=") < 10, qPrintable(output));
    }
};

QTEST_MAIN(WindowsOnlineCheckTest)
#include "test_windows_online_check.moc"
