#pragma once
#include <QList>
#include <QtGlobal>

// What tests and benchmarks may set on the IMAP component, and what it counts for them. A user never
// needs any of it: the defaults are the program's.
struct ImapTuning {
    // Time-outs in milliseconds: connecting with its TLS handshake and greeting, and silence from the
    // server while a command waits for its answer.
    int connectTimeoutMs = 30000;
    int idleTimeoutMs = 60000;
    // A silent connection is noticed sooner: after noopAfterMs without a byte while an answer is due,
    // a NOOP goes out, and when nothing comes within noopAnswerMs the connection counts as lost.
    // (A server that is merely slow answers the NOOP at once.)
    int noopAfterMs = 15000;
    int noopAnswerMs = 10000;
    // Waits before each try to pick a reading up again after its connection was lost.
    QList<int> retryDelaysMs{1000, 2000, 4000};

    // Read-ahead is bounded by the bytes expected on their way rather than by a fixed count: a link
    // with a long round trip needs its bandwidth times the round trip in flight (about 2 MB at
    // 100 MB/s and 20 ms), while more than that only lets decrypted data go cold in the socket's
    // buffer before it is parsed. The depth caps the count for folders of tiny messages; 1 turns
    // read-ahead off. No read-ahead request is sent while the answers held (received but not handed
    // out, plus the socket's buffer) reach bufferLimit.
    int depth = 256;
    qint64 inFlightBytes = 4 << 20;
    qint64 bufferLimit = 16 << 20;

    struct Stats {
        qint64 peakBuffered = 0; // the most read-ahead bytes held at once
        int fetchesSent = 0;     // FETCH requests written
    } stats;
};
