// The range dialog's number reader, as the dialog uses it: read a typed text, then round it to a
// 32-bit value. Besides not crashing, a value comes out only when it is the number read, rounded;
// otherwise the error is Overflow, and only for a number that really is out of range.
#include "AppError.h"
#include "FuzzCheck.h"
#include "NumberReading.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const double value = ReadNumber(text);
    FUZZ_CHECK(!std::isnan(value), "a text read as NaN");

    // Blanks are skipped wherever they are.
    QString packed = text;
    packed.remove(QLatin1Char(' ')).remove(QLatin1Char('\t')).remove(QLatin1Char('\n'));
    const double packedValue = ReadNumber(packed);
    FUZZ_CHECK(packedValue == value, "blanks changed the number read");

    const double rounded = std::nearbyint(value);
    const bool fits = rounded >= -2147483648.0 && rounded <= 2147483647.0;
    try {
        const int v = RoundToInt32(value);
        FUZZ_CHECK(fits, "a value outside 32 bits came out without an error");
        FUZZ_CHECK(double(v) == rounded && std::fabs(double(v) - value) <= 0.5,
                   "the value is not the number read, rounded");
    } catch (const AppError& e) {
        FUZZ_CHECK(e.number() == ErrorNumber::Overflow, "an error other than Overflow");
        FUZZ_CHECK(!fits, "Overflow for a value that fits");
    }
    return 0;
}
