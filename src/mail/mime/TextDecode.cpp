#include "TextDecode.h"

#include "TextMemory.h"
#include "Windows1252.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TextDecode {
namespace {

using uchar = unsigned char;

// The value of each byte as a hex digit, or -1.
constexpr std::array<signed char, 256> kHex = [] {
    std::array<signed char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                       : -1);
    return t;
}();

// Eight bytes that are plain ASCII and none of them a line end or NUL: copied as they are.
bool PlainAscii(const uchar* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    constexpr std::uint64_t high = 0x8080808080808080ull, ones = 0x0101010101010101ull;
    const bool anyBelow0E = ((w - ones * 0x0E) & ~w & high) != 0;
    return (w & high) == 0 && !anyBelow0E;
}

// Writes the text; it starts with room for one character per remaining byte, which is enough but
// for line ends that grow from one character to two.
class TextWriter {
public:
    TextWriter(qsizetype bytes, Lines lines) : text_(TextMemory::Uninitialized(bytes)), lines_(lines) {
        o_ = begin();
        end_ = o_ + bytes;
    }
    void put(char16_t c) { *o_++ = c; }
    // Sixteen or eight plain ASCII bytes at once when they are there; true when p moved on.
    bool copyPlain(const uchar*& p, const uchar* end) {
#if defined(__SSE2__)
        if (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // Signed: bytes from 0x80 up are negative, so one comparison finds them and the controls.
            if (_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(0x0E))) == 0) {
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o_), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o_ + 8), _mm_unpackhi_epi8(v, zero));
                o_ += 16;
                p += 16;
                return true;
            }
        }
#endif
        if (end - p < 8 || !PlainAscii(p))
            return false;
        for (int k = 0; k < 8; ++k)
            o_[k] = p[k];
        o_ += 8;
        p += 8;
        return true;
    }
    // A control character below 0x0E: for a body, line ends become CR LF and NUL goes. Returns the
    // bytes used.
    qsizetype control(const uchar* p, const uchar* end) {
        const uchar c = *p;
        if (lines_ == Lines::AsWritten) {
            put(c);
            return 1;
        }
        if (c == '\r' && p + 1 < end && p[1] == '\n') {
            put(u'\r');
            put(u'\n');
            return 2;
        }
        if (c == '\r' || c == '\n') {
            if (end_ - o_ < (end - p) + 1)
                grow((end - p) / 8 + 16);
            put(u'\r');
            put(u'\n');
        } else if (c != 0) {
            put(c);
        }
        return 1;
    }
    QString finish() {
        text_.truncate(o_ - begin());
        TextMemory::Trim(text_);
        return std::move(text_);
    }

private:
    char16_t* begin() {
        return reinterpret_cast<char16_t*>(text_.data());
    }
    void grow(qsizetype more) {
        const qsizetype used = o_ - begin();
        const qsizetype size = text_.size() + more;
        text_.resize(size);
        TextMemory::Ready(text_);
        o_ = begin() + used;
        end_ = begin() + size;
    }
    QString text_;
    Lines lines_;
    char16_t* o_;
    char16_t* end_;
};

} // namespace

void QuotedPrintable(QByteArrayView encoded, QByteArray& out) {
    const char* p = encoded.data();
    const char* const end = p + encoded.size();
    out.resize(encoded.size()); // never longer than what it decodes
    char* o = out.data();
    while (p < end) {
        const char* eq = static_cast<const char*>(std::memchr(p, '=', size_t(end - p)));
        const char* stop = eq ? eq : end;
        std::memcpy(o, p, size_t(stop - p));
        o += stop - p;
        if (!eq)
            break;
        p = eq;
        // Text outside Latin is escape after escape: decode the whole run without searching again.
        while (end - p >= 3 && p[0] == '=') {
            const int hi = kHex[uchar(p[1])], lo = kHex[uchar(p[2])];
            if ((hi | lo) < 0)
                break;
            *o++ = char(hi << 4 | lo);
            p += 3;
        }
        if (p == end || *p != '=')
            continue;
        if (end - p < 2)
            break; // a lone "=" at the very end
        const uchar a = uchar(p[1]);
        if (a == '\n') { // soft break before a bare LF
            p += 2;
            continue;
        }
        if (end - p < 3)
            break; // "=x" cut short
        const uchar b = uchar(p[2]);
        if (!(a == '\r' && b == '\n')) { // not a soft break: kept as written
            *o++ = '=';
            *o++ = char(a);
            *o++ = char(b);
        }
        p += 3;
    }
    out.truncate(o - out.data());
}

bool Utf8ToText(QByteArrayView bytes, QString* out, Lines lines) {
    const uchar* p = reinterpret_cast<const uchar*>(bytes.data());
    const uchar* const end = p + bytes.size();
    if (end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3;
    TextWriter w(end - p, lines);
    auto continuation = [](uchar c) { return (c & 0xC0) == 0x80; };
    while (p < end) {
        if (w.copyPlain(p, end))
            continue;
        const uchar c = *p;
        if (c < 0x80) {
            if (c >= 0x0E) {
                w.put(c);
                ++p;
            } else {
                p += w.control(p, end);
            }
        } else if (c < 0xC2) {
            return false; // a stray continuation byte, or an overlong two-byte form
        } else if (c < 0xE0) {
            if (end - p < 2 || !continuation(p[1]))
                return false;
            w.put(char16_t((c & 0x1F) << 6 | (p[1] & 0x3F)));
            p += 2;
        } else if (c < 0xF0) {
            if (end - p < 3 || !continuation(p[1]) || !continuation(p[2]))
                return false;
            if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0))
                return false; // overlong, or a surrogate
            w.put(char16_t((c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)));
            p += 3;
        } else if (c < 0xF5) {
            if (end - p < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3]))
                return false;
            if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90))
                return false; // overlong, or beyond U+10FFFF
            const char32_t u = char32_t(c & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 |
                               char32_t(p[2] & 0x3F) << 6 | char32_t(p[3] & 0x3F);
            w.put(char16_t(0xD800 + ((u - 0x10000) >> 10)));
            w.put(char16_t(0xDC00 + ((u - 0x10000) & 0x3FF)));
            p += 4;
        } else {
            return false;
        }
    }
    *out = w.finish();
    return true;
}

QString Windows1252ToText(QByteArrayView bytes, Lines lines) {
    const uchar* p = reinterpret_cast<const uchar*>(bytes.data());
    const uchar* const end = p + bytes.size();
    TextWriter w(end - p, lines);
    while (p < end) {
        if (w.copyPlain(p, end))
            continue;
        const uchar c = *p;
        if (c < 0x0E) {
            p += w.control(p, end);
            continue;
        }
        w.put(c >= 0x80 && c < 0xA0 ? Windows1252C1(c, char16_t(c)) : char16_t(c));
        ++p;
    }
    return w.finish();
}

QString Utf8OrWindows1252(QByteArrayView bytes, Lines lines) {
    QString text;
    if (Utf8ToText(bytes, &text, lines))
        return text;
    return Windows1252ToText(bytes, lines);
}

} // namespace TextDecode
