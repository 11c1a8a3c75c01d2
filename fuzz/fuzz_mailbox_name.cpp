// The modified UTF-7 mailbox-name codec: any name (any UTF-16, lone surrogates too) encodes to
// printable ASCII and decodes back to itself; whatever the decoder makes of arbitrary bytes takes
// the same round trip.
#include "FuzzCheck.h"
#include "ImapArguments.h"

#include <cstdint>

namespace {
void RoundTrip(const QString& name) {
    const QByteArray encoded = Imap::encodeMailboxName(name);
    for (char c : encoded)
        FUZZ_CHECK(c >= 0x20 && c <= 0x7e, "an encoded name holds a byte that is not printable ASCII");
    FUZZ_CHECK(Imap::decodeMailboxName(encoded) == name, "a name did not decode to itself");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QString units;
    for (size_t k = 0; k + 1 < size; k += 2)
        units.append(QChar(char16_t(data[k] | (data[k + 1] << 8))));
    RoundTrip(units);

    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    RoundTrip(Imap::decodeMailboxName(raw));
    return 0;
}
