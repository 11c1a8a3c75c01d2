#include "Corpus.h"
#include "EmailCollection.h"
#include "EnvironmentChecks.h"
#include "Form1.h"
#include "MessageBoxRecorder.h"
#include "Platform.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QtTest>

// The Windows program under Wine against the tests' Dovecot, a Linux process outside Wine
// (windows_e2e.sh): login, folder and fetch through the window, TLS verified against the prefix's
// trusted roots, every message listed, the user name in the registry, and "Send To Excel". The
// workbook and the records it was written from go to BL_E2E_DIR, where the script reads the
// workbook back with openpyxl.
//   test_windows_e2e --write-pack FILE   writes the messages the server is filled with
namespace {
QString LongBody() {
    QString body;
    for (int i = 1; body.size() < 2600; ++i)
        body += QStringLiteral("Zeile %1: Grüße, total = %2 EUR.\n").arg(i).arg(i * 7);
    return body;
}

struct Sent {
    QString subject;
    QByteArray raw;
};

QList<Sent> Messages() {
    auto plain = [](const QString& subject, const QString& body, int day) {
        return Sent{
            subject,
            Corpus::Message({{"From", Corpus::EncodedWord(QString::fromUtf8("Jörg Müller"), "UTF-8", 'Q') +
                                          " <joerg@example.com>"},
                             {"To", "demo@example.com"},
                             {"Subject", Corpus::EncodedWord(subject, "UTF-8", 'Q')},
                             {"Date", QStringLiteral("Mon, %1 Jan 2022 09:30:00 +0100").arg(day).toLatin1()},
                             {"Message-ID", QStringLiteral("<w%1@example.com>").arg(day).toLatin1()}},
                            Corpus::TextPart("plain", body, "UTF-8", "quoted-printable"))};
    };
    // Texts a spreadsheet program would take for formulas, numbers or dates.
    return {plain(QString::fromUtf8("Grüße aus Köln – 東京"), LongBody(), 3),
            plain(QStringLiteral("+1 plus"), QStringLiteral("=cmd|' /C calc'!A0"), 4),
            plain(QStringLiteral("-1 minus"), QStringLiteral("@SUM(A1)"), 5),
            plain(QStringLiteral("@mention"), QStringLiteral("00123"), 6),
            plain(QStringLiteral("1/2/2024"), QStringLiteral("-1"), 7)};
}
} // namespace

class WindowsE2ETest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fetchAndExportThroughTheWindow() {
        const QString dir = qEnvironmentVariable("BL_E2E_DIR");
        QVERIFY2(!dir.isEmpty() && !qEnvironmentVariableIsEmpty("BRACKENLOOM_IMAP_SERVER"),
                 "run through windows_e2e.sh");
        // No extra CA file: the certificate must verify against Windows' own trusted roots.
        QVERIFY(qEnvironmentVariableIsEmpty("BRACKENLOOM_CA_FILE"));
        Platform::SetProgramFolder(dir + QStringLiteral("/program"));
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/program")));
        Platform::SetDraw([] { return 1; });
        OnlineCheck::SetHost(QStringLiteral("127.0.0.1"));
        QVERIFY(QDir::setCurrent(dir)); // the hand-over stand-in copies the workbook here

        MessageBoxRecorder boxes;
        Form1 form;
        form.Form_Load();
        form.show();
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.texts().join(" | ")));
        form.Text1->clear();
        form.Text2->clear();
        QTest::keyClicks(form.Text1, qEnvironmentVariable("BL_E2E_USER"));
        QTest::keyClicks(form.Text2, qEnvironmentVariable("BL_E2E_PASSWORD"));
        QTest::mouseClick(form.Option3, Qt::LeftButton); // Inbox
        QTest::mouseClick(form.PushButton10, Qt::LeftButton);
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.texts().join(" | ")));

        // Saved where Windows keeps a user's program settings.
        const QSettings registry(QStringLiteral("HKEY_CURRENT_USER\\Software\\Hollowmere\\Brackenloom"),
                                 QSettings::NativeFormat);
        QCOMPARE(registry.value(QStringLiteral("User")).toString(), qEnvironmentVariable("BL_E2E_USER"));

        const QList<Sent> sent = Messages();
        ReportListView& list = *form.ListView1;
        QCOMPARE(list.Count(), int(sent.size()));
        QJsonArray records;
        for (int r = 1; r <= list.Count(); ++r) {
            QCOMPARE(list.SubItem(r, 4), sent[r - 1].subject);
            QVERIFY(list.Checked(r));
            const EmailRecord& rec = EmailCollection(r);
            records.append(QJsonObject{
                {"date", rec.s_ReceivedDate},
                {"fields", QJsonArray{rec.s_From, rec.s_FromName, rec.s_FromAddress, rec.s_Subject}},
                {"body", rec.s_PlainText}});
        }
        QJsonArray titles;
        for (int c = 1; c <= list.ColumnCount(); ++c)
            titles.append(list.ColumnTitle(c));
        QFile out(dir + QStringLiteral("/records.json"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(QJsonObject{{"titles", titles}, {"records", records}}).toJson());
        out.close();

        QTest::mouseClick(form.PushButton7, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{"Done."});
    }
};

int main(int argc, char** argv) {
    if (argc == 3 && QByteArray(argv[1]) == "--write-pack") {
        QFile pack(QString::fromLocal8Bit(argv[2]));
        if (!pack.open(QIODevice::WriteOnly))
            return 1;
        for (const Sent& m : Messages())
            pack.write(QByteArray::number(m.raw.size()) + '\n' + m.raw);
        return 0;
    }
    QApplication app(argc, argv);
    WindowsE2ETest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_windows_e2e.moc"
