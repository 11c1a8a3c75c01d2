// Writes corpus messages as a pack file for imap_tool.py append-pack, to fill a demo or benchmark
// server by hand:
//   corpus_tool generated FIRST LAST FILE   messages FIRST..LAST of Corpus::Generated
//   corpus_tool samples FILE                the edge cases, then the real-world messages
#include "Corpus.h"

#include <QFile>
#include <cstdio>

int main(int argc, char** argv) {
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    QList<QByteArray> messages;
    QString path;
    if (mode == "generated" && argc == 5) {
        const int first = QByteArray(argv[2]).toInt(), last = QByteArray(argv[3]).toInt();
        if (first < 1 || last < first) {
            std::fprintf(stderr, "corpus_tool: need 1 <= FIRST <= LAST\n");
            return 2;
        }
        messages = Corpus::GeneratedRange(first, last);
        path = QString::fromLocal8Bit(argv[4]);
    } else if (mode == "samples" && argc == 3) {
        for (const Corpus::Sample& s : Corpus::EdgeCases() + Corpus::RealWorldSamples())
            if (!s.raw.isEmpty()) // IMAP cannot hold an empty message
                messages.append(s.raw);
        path = QString::fromLocal8Bit(argv[2]);
    } else {
        std::fprintf(stderr, "usage: corpus_tool generated FIRST LAST FILE | corpus_tool samples FILE\n");
        return 2;
    }
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "corpus_tool: cannot write %s\n", argv[argc - 1]);
        return 1;
    }
    qint64 bytes = 0;
    for (const QByteArray& m : messages) {
        out.write(QByteArray::number(m.size()) + '\n');
        out.write(m);
        bytes += m.size();
    }
    if (!out.flush()) {
        std::fprintf(stderr, "corpus_tool: write failed\n");
        return 1;
    }
    std::printf("%lld messages, %lld bytes\n", static_cast<long long>(messages.size()),
                static_cast<long long>(bytes));
    return 0;
}
