// Feeds arbitrary server bytes through the response assembler (in pieces whose sizes come from the
// input, and through the literal window as the component does) and parses every response it yields.
#include "ImapArguments.h"
#include "ImapParser.h"
#include "ResponseAssembler.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t step = 1 + data[0] % 97;
    const char* p = reinterpret_cast<const char*>(data) + 1;
    qsizetype left = qsizetype(size - 1);

    Imap::ResponseAssembler in;
    in.setMaxLiteral(1 << 20);
    auto drain = [&] {
        while (in.hasResponse()) {
            const QByteArray raw = in.takeResponse();
            try {
                const Imap::Response r = Imap::parseResponse(raw);
                if (r.keyword == "FETCH")
                    (void)Imap::fetchItems(r);
            } catch (const Imap::ParseError&) {
            }
        }
    };
    while (left > 0 && !in.failed()) {
        qsizetype n = qMin<qsizetype>(left, qsizetype(step));
        if (in.inLiteral()) {
            qsizetype room = 0;
            char* dst = in.literalSpace(&room);
            n = qMin(n, room);
            std::memcpy(dst, p, size_t(n));
            in.literalWritten(n);
        } else {
            in.feed(p, n);
        }
        p += n;
        left -= n;
        drain();
    }

    // The readers on their own, over the whole input.
    const QByteArray whole(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    for (auto reader : {0, 1, 2, 3}) {
        qsizetype pos = 0;
        try {
            switch (reader) {
            case 0:
                (void)Imap::parseValue(whole, pos);
                break;
            case 1:
                (void)Imap::parseQuoted(whole, pos);
                break;
            case 2:
                (void)Imap::parseLiteral(whole, pos);
                break;
            default:
                (void)Imap::parseInternalDate(whole);
                (void)Imap::decodeMailboxName(whole);
                break;
            }
        } catch (const Imap::ParseError&) {
        }
        if (pos > whole.size())
            __builtin_trap(); // a reader went past its input
    }
    return 0;
}
