// DecodeMessage over arbitrary bytes. Besides not crashing, a small message never takes long to
// decode, the bodies keep their CR LF line ends, and the quick reading agrees with the full parser.
#include "FuzzCheck.h"
#include "MimeDecode.h"

#include <QTimeZone>

#include <cstdint>
#include <ctime>

namespace {
// The time is the thread's CPU time, so a loaded machine does not trip the limit. With the
// sanitizers, the seeds and what the fuzzer grows from them take at most a few milliseconds each;
// the limit is a hundred times that, and far below what a quadratic pass over a hostile message of
// this size costs.
constexpr size_t kSmall = 64 * 1024;
constexpr double kMaxSeconds = 0.5;

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The first message sets GMime up and opens the common charsets' converters: not its own cost.
    (void)DecodeMessage("Subject: warm-up\r\n\r\nwarm-up\r\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QDateTime arrival(QDate(2024, 2, 29), QTime(23, 59, 59), QTimeZone::utc());

    const double start = CpuSeconds();
    const MailMessage m = DecodeMessage(raw, arrival);
    const double spent = CpuSeconds() - start;
    if (size <= kSmall && spent > kMaxSeconds) {
        std::fprintf(stderr, "decoding %zu bytes took %.3f s of CPU time\n", size, spent);
        FUZZ_CHECK(false, "a small message took too long to decode");
    }

    // Where the quick reading of plain shapes takes a message, it reads it as the full parser does.
    MailMessage quick;
    if (DecodeMessageQuickly(raw, arrival, &quick)) {
        const MailMessage full = DecodeMessageFully(raw, arrival);
        FUZZ_CHECK(quick.from == full.from && quick.fromName == full.fromName &&
                       quick.fromAddress == full.fromAddress && quick.subject == full.subject,
                   "the quick reading's sender or subject differs from the full parser's");
        FUZZ_CHECK(quick.date == full.date, "the quick reading's date differs from the full parser's");
        FUZZ_CHECK(quick.plainText == full.plainText && quick.htmlText == full.htmlText,
                   "the quick reading's bodies differ from the full parser's");
    }

    FUZZ_CHECK(m.date.isValid(), "a message without a date, though its arrival time was given");
    CheckCrLf(m.plainText, "a line of the plain text does not end in CR LF");
    CheckCrLf(m.htmlText, "a line of the HTML text does not end in CR LF");
    return 0;
}
