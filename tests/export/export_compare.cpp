// One side of the comparison between the Linux export and the Windows export through Excel's
// automation (excel_vs_linux.sh): built for both, it fetches INBOX of the server in
// BRACKENLOOM_IMAP_SERVER through the window (user and password in BL_E2E_USER, BL_E2E_PASSWORD),
// with every row ticked, and presses "Send To Excel". On Linux the workbook goes to the hand-over
// command; on Windows into Excel, here the stand-in. Exit status 0 when the window listed every
// message and the export ended with "Done." alone.
//   export_compare --write-pack FILE   writes the messages the server is filled with
#include "Corpus.h"
#include "EnvironmentChecks.h"
#include "ListForm.h"
#include "MessageBoxRecorder.h"
#include "Platform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {
QByteArray Plain(const QString& subject, const QString& body, const QByteArray& date, int n,
                 const char* charset = "UTF-8") {
    return Corpus::Message({{"From", Corpus::EncodedWord(QString::fromUtf8("Jörg = Müller"), "UTF-8", 'Q') +
                                         " <joerg@example.com>"},
                            {"To", "demo@example.com"},
                            {"Subject", Corpus::EncodedWord(subject, "UTF-8", 'Q')},
                            {"Date", date},
                            {"Message-ID", QByteArray("<cmp") + QByteArray::number(n) + "@example.com>"}},
                           Corpus::TextPart("plain", body, charset, "quoted-printable"));
}

QString LongBody() {
    QString body;
    for (int i = 1; body.size() < 3500; ++i)
        body += QStringLiteral("=%1 Zeile %1: Grüße, total = %2 EUR; +1 -1 @x 00123 1/2/2024\n")
                    .arg(i)
                    .arg(i * 7);
    return body;
}

// Texts a spreadsheet program would take for formulas, numbers or dates, in subjects and bodies.
QList<QByteArray> Messages() {
    return {
        Plain(QStringLiteral("+1 plus"), QStringLiteral("=cmd|' /C calc'!A0"),
              "Mon, 03 Jan 2022 09:30:00 +0100", 1),
        Plain(QStringLiteral("-1 minus"), QStringLiteral("+1"), "Tue, 04 Jan 2022 00:00:00 +0000", 2),
        Plain(QStringLiteral("@mention"), QStringLiteral("@SUM(A1)"), "Wed, 15 Jun 2022 23:59:59 -0700", 3),
        Plain(QStringLiteral("00123"), QStringLiteral("-1"), "Thu, 01 Sep 2022 12:00:00 +0000", 4),
        Plain(QStringLiteral("1/2/2024"), QStringLiteral("00123"), "Fri, 02 Feb 2024 08:15:30 +0000", 5),
        Plain(QStringLiteral("=SUM(A1:A2) equals"), LongBody(), "Sat, 29 Feb 2020 18:45:00 +0530", 6),
        Plain(QString::fromUtf8("Café 1/2/2024"), QString::fromUtf8("'quoted\nÉté 2024\n1/2/2024"),
              "Sun, 31 Dec 2023 22:00:00 -0200", 7, "ISO-8859-1"),
        Corpus::Named(QStringLiteral("html-only"))};
}

int Fail(const QString& why) {
    std::fprintf(stderr, "export_compare: %s\n", qPrintable(why));
    return 1;
}
} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && QByteArray(argv[1]) == "--write-pack") {
        QFile pack(QString::fromLocal8Bit(argv[2]));
        if (!pack.open(QIODevice::WriteOnly))
            return 1;
        for (const QByteArray& m : Messages())
            pack.write(QByteArray::number(m.size()) + '\n' + m);
        return 0;
    }
    QApplication app(argc, argv);
    QTemporaryDir program;
    if (!program.isValid() || qEnvironmentVariableIsEmpty("BRACKENLOOM_IMAP_SERVER"))
        return Fail(QStringLiteral("run through excel_vs_linux.sh"));
    Platform::SetProgramFolder(program.path());
    Platform::SetDraw([] { return 1; });
    OnlineCheck::SetHost(QStringLiteral("127.0.0.1"));

    MessageBoxRecorder boxes;
    Form1 form;
    form.Form_Load();
    form.show();
    FetchInbox(form, qEnvironmentVariable("BL_E2E_USER"), qEnvironmentVariable("BL_E2E_PASSWORD"));
    if (!boxes.boxes.isEmpty())
        return Fail(QStringLiteral("boxes before the export: ") + boxes.texts().join(QStringLiteral(" | ")));
    if (form.ListView1->Count() != Messages().size())
        return Fail(QStringLiteral("%1 rows listed").arg(form.ListView1->Count()));
    QTest::mouseClick(form.PushButton7, Qt::LeftButton);
    if (boxes.texts() != QStringList{QStringLiteral("Done.")})
        return Fail(QStringLiteral("boxes of the export: ") + boxes.texts().join(QStringLiteral(" | ")));
    return 0;
}
