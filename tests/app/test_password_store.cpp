#include "Form1.h"
#include "MessageBoxRecorder.h"
#include "Platform.h"
#include "SavedSettings.h"

#include <QApplication>
#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstdio>

static qint64 Now() {
    return QDateTime::currentMSecsSinceEpoch();
}

// One start of the program, a process of its own: the window loads and says what its password box
// shows, `typed` replaces the box's text key by key, `delay` ms apart, and the window is closed
// `linger` ms after the last key. It says when the keys began, when the pause after the last has
// nearly passed (or the window closes, if that is sooner) and when the window closes.
// Closing must end the process through the exit seam.
static int OneStart(const QString& typed, int delay, int linger) {
    QTemporaryDir programFolder;
    Platform::SetProgramFolder(programFolder.path());
    Platform::SetDraw([] { return 1; });
    Platform::SetExitProcess([](int code) {
        std::puts("ended");
        std::fflush(stdout);
        std::_Exit(code);
    });
    MessageBoxRecorder boxes;
    Form1 form;
    form.Load();
    std::printf("shown %s\nboxes %d\n", form.Text2->text().toUtf8().constData(), int(boxes.boxes.size()));
    form.Text2->selectAll();
    const qint64 first = Now();
    QTest::keyClicks(form.Text2, typed, Qt::NoModifier, delay);
    const qint64 last = Now();
    if (linger > 0)
        QTest::qWait(linger);
    std::printf("times %lld %lld %lld\n", first, std::min(last + 800, Now()), Now());
    std::fflush(stdout);
    form.close();
    return 3;
}

// The password across starts, on a bus of the test's own: with an unlocked keyring, with no secret
// service on it ("bare"), or with no bus at all.
class PasswordStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Per start: Password put in the file before it, typed, shown, the file's Password after ("-": none).
    // Keys come `delay` ms apart, the window closes `linger` ms after the last; the keyring's writes in all.
    void passwordIsKept_data() {
        QTest::addColumn<QString>("bus");
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("linger");
        QTest::addColumn<QStringList>("planted");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("filed");
        QTest::addColumn<int>("writes");
        const QString pw = QStringLiteral("n3w \"pass\\word");
        const QStringList none{"-", "-"};
        QTest::newRow("typed, closed at once, back at the next start")
            << "keyring" << 0 << 0 << none << QStringList{pw, ""} << QStringList{"", pw} << none << 1;
        QTest::newRow("typed slowly: one write, once typing has paused")
            << "keyring" << 150 << 2000 << none << QStringList{pw, ""} << QStringList{"", pw} << none << 1;
        QTest::newRow("typed slowly, closed within the pause: written at close")
            << "keyring" << 150 << 300 << none << QStringList{pw, ""} << QStringList{"", pw} << none << 1;
        QTest::newRow("the file's password moves to the keyring")
            << "keyring" << 0 << 0 << QStringList{"old", "-"} << QStringList{"", ""}
            << QStringList{"old", "old"} << none << 1;
        QTest::newRow("the keyring wins over the file")
            << "keyring" << 0 << 0 << QStringList{"-", "stale"} << QStringList{"new", ""}
            << QStringList{"", "new"} << none << 1;
        QTest::newRow("no secret service: the file")
            << "bare" << 0 << 0 << QStringList{"old", "-"} << QStringList{pw, ""} << QStringList{"old", pw}
            << QStringList{pw, pw} << 0;
        QTest::newRow("no bus: the file") << "none" << 0 << 0 << none << QStringList{pw, ""}
                                          << QStringList{"", pw} << QStringList{pw, pw} << 0;
    }

    void passwordIsKept() {
        QFETCH(QString, bus);
        QFETCH(int, delay);
        QFETCH(int, linger);
        QFETCH(QStringList, planted);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, filed);
        QFETCH(int, writes);
        QTemporaryDir row;
        for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            QVERIFY(qputenv(folder, row.filePath(folder).toLocal8Bit()) &&
                    QDir().mkdir(row.filePath(folder)));
        QProcess holder;
        holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QByteArray address;
        if (bus != "none") {
            holder.start("sh", {BL_TEST_SUPPORT_DIR "/keyring_bus.sh", bus});
            QVERIFY(holder.waitForReadyRead(20000));
            address = holder.readLine().trimmed();
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        const auto endBus = qScopeGuard([&] { holder.closeWriteChannel(), holder.waitForFinished(); });
        // The keyring's writes, as the secret service receives them: one CreateItem call each.
        QProcess monitor;
        if (!address.isEmpty()) {
            monitor.start("dbus-monitor", {"--address", address, "--profile",
                                           "type='method_call',interface='org.freedesktop.Secret.Collection',"
                                           "member='CreateItem'"});
            // It reports losing its own name once it has become a monitor.
            while (!monitor.readAll().contains("NameLost"))
                QVERIFY(monitor.waitForReadyRead(10000));
        }
        const QList<QPair<QString, QString>> others = {
            {"User", "me@example.com"}, {"FolderOption", "4"}, {"ShowAgain", "1"}};
        for (const auto& [key, value] : others)
            SaveSetting(kSettingsApp, kSettingsSection, key, value);

        QStringList seen, inFile;
        QList<QStringList> times; // per start: the first key, the end of the pause, the close
        int warnings = 0;
        for (int i = 0; i < typed.size(); ++i) {
            if (planted[i] != "-")
                SaveSetting(kSettingsApp, kSettingsSection, "Password", planted[i]);
            QProcess start;
            start.start(QCoreApplication::applicationFilePath(),
                        {"start", typed[i], QString::number(delay), QString::number(linger)});
            QVERIFY(start.waitForFinished(30000));
            const QString out = QString::fromUtf8(start.readAllStandardOutput());
            const QString err = QString::fromUtf8(start.readAllStandardError());
            const QStringList lines = out.split('\n');
            QVERIFY2(start.exitCode() == 0 && lines.size() == 5 && lines[1] == "boxes 0" &&
                         lines[3] == "ended",
                     qPrintable(out + err));
            seen << lines[0].mid(6);
            times << lines[2].split(' ');
            inFile << (HasSetting(kSettingsApp, kSettingsSection, "Password")
                           ? GetSetting(kSettingsApp, kSettingsSection, "Password")
                           : "-");
            warnings += err.count("keyring");
        }
        holder.closeWriteChannel(); // the bus ends, and with it the monitor
        QVERIFY(address.isEmpty() || (holder.waitForFinished() && monitor.waitForFinished()));
        int written = 0, early = 0, paused = 0;
        const QByteArray watched = address.isEmpty() ? QByteArray() : monitor.readAll();
        for (const QString& line : QString::fromUtf8(watched).split('\n')) {
            if (!line.startsWith("mc\t"))
                continue;
            const qint64 at = qRound64(line.section('\t', 1, 1).toDouble() * 1000);
            ++written;
            for (const QStringList& t : times) {
                early += at >= t[1].toLongLong() && at < t[2].toLongLong();
                paused += at >= t[2].toLongLong() && at < t[3].toLongLong();
            }
        }
        QCOMPARE(seen, shown);
        QCOMPARE(inFile, filed);
        QCOMPARE(written, writes);
        QCOMPARE(early, 0);                           // none while typing, nor before the pause has passed
        QCOMPARE(paused, linger > 1000 ? writes : 0); // left open past the pause: written before closing
        // No keyring: one line on standard error at each start, however many keys were typed.
        QCOMPARE(warnings, bus == "keyring" ? 0 : int(typed.size()));
        for (const auto& [key, value] : others)
            QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, key), value);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (app.arguments().value(1) == "start")
        return OneStart(app.arguments().value(2), app.arguments().value(3).toInt(),
                        app.arguments().value(4).toInt());
    PasswordStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_password_store.moc"
