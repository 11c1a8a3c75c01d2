#include "Corpus.h"
#include "MimeDecode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double CpuMs() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Decodes every message `repeats` times; prints wall and CPU time per message and returns the
// characters of text made (so the work cannot be optimised away).
qint64 Run(const char* what, const QList<QByteArray>& messages, int repeats) {
    DecodeMessage(messages.first()); // GMime's first use sets itself up
    qint64 chars = 0, bytes = 0;
    for (const QByteArray& m : messages)
        bytes += m.size();
    QElapsedTimer t;
    t.start();
    const double cpu0 = CpuMs();
    for (int rep = 0; rep < repeats; ++rep)
        for (const QByteArray& m : messages) {
            const MailMessage d = DecodeMessage(m);
            chars += d.plainText.size() + d.htmlText.size();
        }
    const double n = double(repeats) * messages.size();
    const double ms = t.nsecsElapsed() / 1e6 / n, cpu = (CpuMs() - cpu0) / n;
    std::printf("%s (%lld messages, %.1f MB): %.1f us wall, %.1f us CPU per message; %.2f CPU s per 5,000\n",
                what, static_cast<long long>(messages.size()), bytes / 1e6, ms * 1e3, cpu * 1e3, cpu * 5);
    return chars;
}

} // namespace

// Decoding cost on one thread: wall and CPU time per message.
//   bench_decode [repeats]           typical messages (10-14 KB, generated)
//   bench_decode --corpus N [reps]   the first N generated messages, the imap bench's folder
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qint64 chars = 0;
    if (argc > 2 && std::strcmp(argv[1], "--corpus") == 0) {
        const int n = std::max(1, std::atoi(argv[2]));
        const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
        chars = Run("the imap bench's messages", Corpus::GeneratedRange(1, n), repeats);
    } else {
        const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
        QList<QByteArray> typical;
        for (int n = 1; typical.size() < 300; ++n) {
            QByteArray m = Corpus::Generated(n);
            if (m.size() > 10 * 1024 && m.size() < 14 * 1024)
                typical.append(m);
        }
        chars = Run("a 10-14 KB message", typical, repeats);
    }
    return chars > 0 ? 0 : 1;
}
