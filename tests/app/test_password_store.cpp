#include "Form1.h"
#include "MessageBoxRecorder.h"
#include "Platform.h"
#include "SavedSettings.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

// One start of the program, a process of its own: the window loads and says what its password box
// shows, `typed` replaces the box's text key by key, and the window is closed at once. Closing must
// end the process through the exit seam.
static int OneStart(const QString& typed) {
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
    QTest::keyClicks(form.Text2, typed);
    form.close();
    return 3;
}

// The password across starts, on a bus of the test's own: with an unlocked keyring, with no secret
// service on it ("bare"), or with no bus at all.
class PasswordStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Per start: Password put in the file before it, typed, shown, the file's Password after ("-": none).
    void passwordIsKept_data() {
        QTest::addColumn<QString>("bus");
        QTest::addColumn<QStringList>("planted");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("filed");
        const QString pw = QStringLiteral("n3w \"pass\\word");
        QTest::newRow("typed, closed at once, back at the next start")
            << "keyring" << QStringList{"-", "-"} << QStringList{pw, ""} << QStringList{"", pw}
            << QStringList{"-", "-"};
        QTest::newRow("the file's password moves to the keyring")
            << "keyring" << QStringList{"old", "-"} << QStringList{"", ""} << QStringList{"old", "old"}
            << QStringList{"-", "-"};
        QTest::newRow("the keyring wins over the file")
            << "keyring" << QStringList{"-", "stale"} << QStringList{"new", ""} << QStringList{"", "new"}
            << QStringList{"-", "-"};
        QTest::newRow("no secret service: the file")
            << "bare" << QStringList{"old", "-"} << QStringList{pw, ""} << QStringList{"old", pw}
            << QStringList{pw, pw};
        QTest::newRow("no bus: the file") << "none" << QStringList{"-", "-"} << QStringList{pw, ""}
                                          << QStringList{"", pw} << QStringList{pw, pw};
    }

    void passwordIsKept() {
        QFETCH(QString, bus);
        QFETCH(QStringList, planted);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, filed);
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
        const QList<QPair<QString, QString>> others = {
            {"User", "me@example.com"}, {"FolderOption", "4"}, {"ShowAgain", "1"}};
        for (const auto& [key, value] : others)
            SaveSetting(kSettingsApp, kSettingsSection, key, value);

        QStringList seen, inFile;
        int warnings = 0;
        for (int i = 0; i < typed.size(); ++i) {
            if (planted[i] != "-")
                SaveSetting(kSettingsApp, kSettingsSection, "Password", planted[i]);
            QProcess start;
            start.start(QCoreApplication::applicationFilePath(), {"start", typed[i]});
            QVERIFY(start.waitForFinished(30000));
            const QString out = QString::fromUtf8(start.readAllStandardOutput());
            const QString err = QString::fromUtf8(start.readAllStandardError());
            QVERIFY2(start.exitCode() == 0 && out.endsWith("\nboxes 0\nended\n"), qPrintable(out + err));
            seen << out.section('\n', 0, 0).mid(6);
            inFile << (HasSetting(kSettingsApp, kSettingsSection, "Password")
                           ? GetSetting(kSettingsApp, kSettingsSection, "Password")
                           : "-");
            warnings += err.count("keyring");
        }
        QCOMPARE(seen, shown);
        QCOMPARE(inFile, filed);
        // No keyring: one line on standard error at each start, however many keys were typed.
        QCOMPARE(warnings, bus == "keyring" ? 0 : int(typed.size()));
        for (const auto& [key, value] : others)
            QCOMPARE(GetSetting(kSettingsApp, kSettingsSection, key), value);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (app.arguments().value(1) == "start")
        return OneStart(app.arguments().value(2));
    PasswordStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_password_store.moc"
