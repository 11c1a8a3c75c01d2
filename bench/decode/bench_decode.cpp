#include "Corpus.h"
#include "MimeDecode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <ctime>

// Decoding cost of typical messages (10-14 KB, generated): wall and CPU time per message.
//   bench_decode [repeats]
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QList<QByteArray> typical;
    for (int n = 1; typical.size() < 300; ++n) {
        QByteArray m = Corpus::Generated(n);
        if (m.size() > 10 * 1024 && m.size() < 14 * 1024)
            typical.append(m);
    }
    DecodeMessage(typical.first()); // GMime's first use sets itself up
    const auto cpuMs = [] {
        timespec ts;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    };
    qint64 chars = 0;
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuMs();
    for (int rep = 0; rep < repeats; ++rep)
        for (const QByteArray& m : typical)
            chars += DecodeMessage(m).plainText.size();
    const double n = double(repeats) * typical.size();
    const double ms = t.nsecsElapsed() / 1e6 / n, cpu = (cpuMs() - cpu0) / n;
    std::printf(
        "decoding a 10-14 KB message: %.3f ms wall, %.3f ms CPU (%.0f messages/s of CPU; %lld characters)\n",
        ms, cpu, 1000 / cpu, static_cast<long long>(chars));
    return chars > 0 ? 0 : 1;
}
