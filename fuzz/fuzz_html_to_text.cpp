// HtmlToText over arbitrary text. Besides not crashing, the result is never much longer than the
// markup and its lines end in CR LF.
#include "FuzzCheck.h"
#include "HtmlToText.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = HtmlToText(html);

    // Each character of the result needs one of the input, except line breaks: at most two before a
    // visible character, each from a line feed inside <pre> or from a tag of three or more
    // characters, and each written as CR LF. The worst case is "\n\nx" in <pre>, 3 characters
    // to 5; twice the input allows that and still catches anything written per character read.
    FUZZ_CHECK(text.size() <= 2 * html.size() + 8, "the text grew far beyond its markup");

    CheckCrLf(text, "a line break that is not CR LF");
    return 0;
}
