#pragma once
// What the fuzz targets share: a failed check stops the run with its reason, so libFuzzer keeps the
// input that broke it and the log says which promise it broke.
#include <QString>

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, why)                                                                           \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "fuzz check failed: %s (%s)\n", why, #condition);                           \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

// Decoded mail text ends its lines in CR LF: no CR without its LF, no LF without its CR.
inline void CheckCrLf(const QString& text, const char* why) {
    for (qsizetype k = 0; k < text.size(); ++k) {
        if (text[k] == QLatin1Char('\r'))
            FUZZ_CHECK(k + 1 < text.size() && text[k + 1] == QLatin1Char('\n'), why);
        if (text[k] == QLatin1Char('\n'))
            FUZZ_CHECK(k > 0 && text[k - 1] == QLatin1Char('\r'), why);
    }
}
