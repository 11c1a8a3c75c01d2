#include "Corpus.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <cstdio>

// Writes the demo mailbox as a pack file for imap_tool.py append-pack:
//   bl_demo_pack OUT FIRST LAST [--realworld]
// generated messages FIRST..LAST, preceded by the real-world samples with --realworld. Arrival
// times run forward from early 2023, a few hours apart, so the list shows varied dates.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: bl_demo_pack OUT FIRST LAST [--realworld]\n");
        return 2;
    }
    const int first = args[2].toInt();
    const int last = args[3].toInt();
    QList<QByteArray> messages;
    if (args.contains(QStringLiteral("--realworld")))
        messages = Corpus::RealWorld();
    if (first >= 1 && last >= first)
        messages += Corpus::GeneratedRange(first, last);

    QFile out(args[1]);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "bl_demo_pack: cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    QDateTime when(QDate(2023, 1, 2), QTime(8, 17, 0), Qt::UTC);
    const qint64 span = 120LL * 24 * 3600; // the folder covers about four months
    const qint64 step = messages.isEmpty() ? 0 : std::max<qint64>(60, span / messages.size());
    for (int i = 0; i < messages.size(); ++i) {
        const QDateTime t = when.addSecs(step * i + (i * 7919) % 1800);
        const QByteArray date = QByteArray::number(t.date().day()).rightJustified(2, '0') + '-' +
                                months[t.date().month() - 1] + '-' + QByteArray::number(t.date().year()) +
                                ' ' + t.time().toString(QStringLiteral("hh:mm:ss")).toLatin1() + " +0000";
        out.write(QByteArray::number(messages[i].size()) + ' ' + date + '\n');
        out.write(messages[i]);
    }
    out.close();
    std::printf("%lld messages\n", static_cast<long long>(messages.size()));
    return out.error() == QFile::NoError ? 0 : 1;
}
