/*
 * Converts a cell's UTF-16 text to UTF-8 in one pass while summing its display width. ASCII is
 * copied or escaped, a valid surrogate pair becomes one code point, and every other character is
 * encoded by appendUtf8, with isWide deciding whether it counts one or two.
 */
#include "CellText.h"

namespace {

bool isHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// "_xHHHH_" starting at i.
bool looksLikeEscape(QStringView t, qsizetype i) {
    // The bound is tested first so the indexes after it stay inside t; lower-case hex counts too,
    // as in "_x00e9_".
    if (i + 7 > t.size() || t[i + 1] != u'x' || t[i + 6] != u'_')
        return false;
    for (int k = 2; k < 6; ++k)
        if (!isHex(t[i + k].unicode()))
            return false;
    return true;
}

void appendEscape(char32_t c, std::string& out) {
    static const char digits[] = "0123456789ABCDEF";
    out += "_x";
    // Four digits from bit 12 down; every caller passes a value of at most 0xFFFF, and 0x1F gives
    // "_x001F_".
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(c >> shift) & 0xF];
    out += '_';
}

void appendUtf8(char32_t c, std::string& out) {
    // U+00E9 takes the two-byte branch: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

} // namespace

int AppendCellUtf8(QStringView text, std::string& out) {
    out.reserve(out.size() + static_cast<size_t>(text.size()) + 8);
    int width = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            // Only the underscore is escaped and the rest follows as typed: "_x0041_" becomes
            // "_x005F_x0041_".
            if (c == u'_' && looksLikeEscape(text, i)) {
                appendEscape(u'_', out);
            } else if (c < 0x20 && c != u'\t' && c != u'\n') {
                appendEscape(c, out);
            } else {
                out += static_cast<char>(c);
            }
            ++width;
            continue;
        }
        // U+1F600 arrives as D83D DE00, takes both units, is written in four bytes and counts two.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c == 0xFFFE || c == 0xFFFF)
            appendEscape(c, out);
        else
            appendUtf8(c, out);
        width += isWide(c) ? 2 : 1;
    }
    return width;
}
