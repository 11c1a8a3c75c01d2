/*
 * Turns HTML into plain text in one forward scan. Converter::run hands each '<' to tag, each '&'
 * to entity and any other character to text, and all of them end in visible, which appends to out.
 * Owed line breaks and an owed space wait in breaks and space and are written only before the next
 * visible character, so no trailing white space or extra blank lines are produced. Hidden elements
 * are skipped by jumping past their closing tag. HtmlEntity resolves names against a table sorted
 * once on first use; at the end each '\n' becomes CR LF.
 */
#include "HtmlToText.h"
#include "TextMemory.h"
#include "Windows1252.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace {

// A reference name and the code point it stands for.
struct Entity {
    std::string_view name;
    char32_t code;
};

// Latin-1 names in code order (U+00A0..U+00FF).
constexpr std::array<std::string_view, 96> kLatin1Names = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
    "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
    "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
    "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
    "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
    "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

constexpr Entity kOtherEntities[] = {
    {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
    {"euro", 0x20AC},   {"trade", 0x2122},  {"hellip", 0x2026}, {"mdash", 0x2014},  {"ndash", 0x2013},
    {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D},
    {"bdquo", 0x201E},  {"bull", 0x2022},   {"dagger", 0x2020}, {"Dagger", 0x2021}, {"permil", 0x2030},
    {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"OElig", 0x0152},  {"oelig", 0x0153},  {"Scaron", 0x0160},
    {"scaron", 0x0161}, {"Yuml", 0x0178},   {"fnof", 0x0192},   {"circ", 0x02C6},   {"tilde", 0x02DC},
    {"ensp", 0x2002},   {"emsp", 0x2003},   {"thinsp", 0x2009}, {"zwnj", 0x200C},   {"zwj", 0x200D},
    {"lrm", 0x200E},    {"rlm", 0x200F},    {"larr", 0x2190},   {"rarr", 0x2192},   {"uarr", 0x2191},
    {"darr", 0x2193},   {"harr", 0x2194},   {"minus", 0x2212},  {"le", 0x2264},     {"ge", 0x2265},
    {"ne", 0x2260},     {"infin", 0x221E},  {"asymp", 0x2248},  {"prime", 0x2032},  {"Prime", 0x2033},
    {"oline", 0x203E},  {"frasl", 0x2044},  {"spades", 0x2660}, {"clubs", 0x2663},  {"hearts", 0x2665},
    {"diams", 0x2666},  {"loz", 0x25CA},    {"check", 0x2713},  {"star", 0x2606},   {"Alpha", 0x0391},
    {"alpha", 0x03B1},  {"beta", 0x03B2},   {"gamma", 0x03B3},  {"delta", 0x03B4},  {"pi", 0x03C0},
    {"mu", 0x03BC},     {"Omega", 0x03A9},  {"omega", 0x03C9},  {"sigma", 0x03C3},  {"lambda", 0x03BB}};

// Both name tables merged and sorted by name, so find can use a binary search.
struct EntityTable {
    // Sized to exactly the two tables together, so the constructor fills every slot.
    std::array<Entity, 96 + std::size(kOtherEntities)> all{};
    EntityTable() {
        size_t i = 0;
        for (char32_t c = 0; c < 96; ++c)
            all[i++] = {kLatin1Names[c], 0xA0 + c};
        for (const Entity& e : kOtherEntities)
            all[i++] = e;
        // string_view comparison is case-sensitive, so "Dagger" and "dagger" stay distinct
        // entries.
        std::sort(all.begin(), all.end(), [](const Entity& a, const Entity& b) { return a.name < b.name; });
    }
    char32_t find(std::string_view name) const {
        auto it = std::lower_bound(all.begin(), all.end(), name,
                                   [](const Entity& e, std::string_view n) { return e.name < n; });
        // 0 for an unknown name, which callers take as "not a reference".
        return it != all.end() && it->name == name ? it->code : 0;
    }
};

const EntityTable& Entities() {
    // A function-local static: built on the first call, then shared.
    static const EntityTable table;
    return table;
}

bool IsAsciiAlpha(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsAsciiAlnum(char16_t c) {
    return IsAsciiAlpha(c) || (c >= '0' && c <= '9');
}
bool IsSpace(char16_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
char16_t Lower(char16_t c) {
    // ASCII only; every other character is returned unchanged.
    return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
}

// Invisible characters that only pad or steer layout.
bool IsInvisible(char32_t c) {
    // visible drops these, so they never reach the output, not even when written as a character
    // reference.
    return c == 0xAD || c == 0x34F || (c >= 0x200B && c <= 0x200F) || c == 0xFEFF;
}

// What a tag owes the output: Cell a space, Line at least one break, Paragraph a blank line, Break
// one more break.
enum class Block { None, Cell, Line, Paragraph, Break };

// Opening and closing tags are treated alike, so "<p>x</p>" owes a blank line both before and
// after x.
Block BlockOf(std::string_view tag) {
    static constexpr std::string_view paragraphs[] = {"p",  "h1", "h2", "h3",    "h4",         "h5",  "h6",
                                                      "ul", "ol", "dl", "table", "blockquote", "pre", "hr"};
    static constexpr std::string_view lines[] = {
        "div",    "li",      "tr",      "dt",    "dd",    "section", "article", "header",
        "footer", "address", "caption", "form",  "nav",   "aside",   "main",    "fieldset",
        "figure", "center",  "tbody",   "thead", "tfoot", "body",    "html"};
    if (tag == "br")
        return Block::Break;
    if (tag == "td" || tag == "th")
        return Block::Cell;
    for (auto p : paragraphs)
        if (p == tag)
            return Block::Paragraph;
    for (auto l : lines)
        if (l == tag)
            return Block::Line;
    // Unknown names, and the empty name that over-long names become, change nothing.
    return Block::None;
}

// Elements whose content is never shown; the index, or -1.
int HiddenIndex(std::string_view tag) {
    // The order fixes each element's bit in unclosed, which is a 32-bit mask.
    static constexpr std::string_view hidden[] = {"script", "style",    "head",   "title", "template",
                                                  "xml",    "noscript", "object", "iframe"};
    for (size_t k = 0; k < std::size(hidden); ++k)
        if (hidden[k] == tag)
            return int(k);
    return -1;
}

class Converter {
public:
    // Output is reserved at half the input size, since markup usually outweighs the text.
    explicit Converter(QStringView in) : s(in), n(in.size()) { TextMemory::Reserve(out, n / 2); }

    QString run() {
        qsizetype i = 0;
        while (i < n) {
            const char16_t c = s[i].unicode();
            if (c == '<')
                i = tag(i);
            else if (c == '&')
                i = entity(i);
            else {
                text(c);
                ++i;
            }
        }
        QString result;
        TextMemory::Reserve(result, out.size() + out.size() / 16);
        // The output is built with bare '\n' so that atLineStart and the break counting look at
        // one character; CR LF is made only here.
        for (QChar ch : out) {
            if (ch == QLatin1Char('\n'))
                result += QLatin1Char('\r');
            result += ch;
        }
        TextMemory::Trim(result);
        return result;
    }

private:
    QStringView s;
    qsizetype n;
    QString out;
    int breaks = 0;     // line breaks owed before the next visible character (at most 2)
    bool space = false; // a collapsed white-space run owed before the next visible character
    // A depth count, so nested <pre> elements close one at a time.
    int pre = 0;        // inside <pre>: keep white space
    // Hidden elements known to have no closing tag after some point, so broken markup that opens
    // them again and again is not searched again and again.
    quint32 unclosed = 0; // bit HiddenIndex()
    // A position after which no "<body" exists, or -1 while none is known.
    qsizetype noBodyAfter = -1;

    bool atLineStart() const { return out.isEmpty() || out.back() == QLatin1Char('\n'); }

    // Writes owed breaks, then an owed space, then c as one or two UTF-16 units.
    void visible(char32_t c) {
        if (IsInvisible(c))
            return;
        // Breaks owed at the very start are ignored, so the text never opens with blank lines.
        if (breaks > 0 && !out.isEmpty()) {
            // Spaces at the end of a line are removed before a break is written.
            while (!out.isEmpty() && out.back() == QLatin1Char(' '))
                out.chop(1);
            // Counts the newlines that already end out (at most two), so only the missing ones are
            // added: with breaks 2 and out ending in "x\n", one '\n' is written.
            int have = 0;
            for (qsizetype k = out.size() - 1; k >= 0 && out[k] == QLatin1Char('\n') && have < 2; --k)
                ++have;
            for (int k = have; k < breaks; ++k)
                out += QLatin1Char('\n');
            space = false;
        }
        breaks = 0;
        // A collapsed space at the start of a line is dropped.
        if (space && !atLineStart())
            out += QLatin1Char(' ');
        space = false;
        // Code points above U+FFFF are written as a surrogate pair.
        if (c > 0xFFFF) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
    }

    void text(char16_t c) {
        // In <pre>, a newline becomes an owed break (at most two), while spaces and tabs are
        // written as they are; other white space such as '\r' falls through and collapses as
        // usual.
        if (pre > 0) {
            if (c == '\n') {
                // A newline right at the start of the output is dropped.
                if (!out.isEmpty())
                    breaks = std::min(breaks + 1, 2);
                return;
            }
            if (c == ' ' || c == '\t') {
                visible(c);
                return;
            }
        }
        if (IsSpace(c)) {
            space = true;
            return;
        }
        // NUL characters are dropped.
        if (c == 0)
            return;
        visible(c);
    }

    // Only records what is owed; nothing is written until visible runs.
    void block(Block b) {
        switch (b) {
        case Block::None:
            break;
        case Block::Cell:
            space = true;
            break;
        case Block::Line:
            breaks = std::max(breaks, 1);
            break;
        case Block::Paragraph:
            breaks = 2;
            break;
        case Block::Break:
            // Consecutive <br> make a blank line; a <br> right after text ends that line.
            if (!out.isEmpty())
                breaks = std::min(breaks + 1, 2);
            break;
        }
    }

    // Index of the first character after the '>' that closes a tag starting at `from`, honouring
    // quoted attribute values; n when there is none.
    qsizetype tagEnd(qsizetype from) const {
        // Scans past quoted values, so in <a href="x>y"> the '>' inside the quotes does not end
        // the tag.
        char16_t quote = 0;
        char16_t previous = 0; // last non-space character outside quotes
        for (qsizetype k = from; k < n; ++k) {
            const char16_t c = s[k].unicode();
            if (quote) {
                if (c == quote)
                    quote = 0;
                continue;
            }
            if (c == '>')
                return k + 1;
            // Only a quote that opens an attribute value counts; stray ones in broken markup do not.
            if ((c == '"' || c == '\'') && previous == '=')
                quote = c;
            if (!IsSpace(c))
                previous = c;
        }
        return n;
    }

    // Position of "</name" (case-insensitive) at or after `from`, or -1.
    qsizetype findClose(qsizetype from, std::string_view name) const {
        // The character after the name must not be a letter or digit, so "</scripts" does not
        // close "script".
        for (qsizetype k = from; k + 1 < n; ++k) {
            if (s[k] != QLatin1Char('<') || s[k + 1] != QLatin1Char('/'))
                continue;
            qsizetype j = 0;
            while (j < qsizetype(name.size()) && k + 2 + j < n &&
                   Lower(s[k + 2 + j].unicode()) == name[size_t(j)])
                ++j;
            if (j == qsizetype(name.size()) && (k + 2 + j >= n || !IsAsciiAlnum(s[k + 2 + j].unicode())))
                return k;
        }
        return -1;
    }

    // Returns the index where scanning resumes after the tag and whatever it hides.
    qsizetype tag(qsizetype i) {
        // A comment runs to "-->", or to the end when there is none.
        if (i + 3 < n && s[i + 1] == QLatin1Char('!') && s[i + 2] == QLatin1Char('-') &&
            s[i + 3] == QLatin1Char('-')) {
            const qsizetype end = s.indexOf(u"-->", i + 4);
            return end < 0 ? n : end + 3;
        }
        // Declarations such as <!DOCTYPE> and processing instructions are skipped to their '>'.
        if (i + 1 < n && (s[i + 1] == QLatin1Char('!') || s[i + 1] == QLatin1Char('?')))
            return tagEnd(i + 2);
        const bool closing = i + 1 < n && s[i + 1] == QLatin1Char('/');
        qsizetype k = i + (closing ? 2 : 1);
        if (k >= n || !IsAsciiAlpha(s[k].unicode())) {
            text('<'); // "a < b" is text
            return i + 1;
        }
        // Names longer than the buffer are still consumed but become an empty view, so they match
        // no known tag.
        char name[16];
        size_t len = 0;
        while (k < n &&
               (IsAsciiAlnum(s[k].unicode()) || s[k] == QLatin1Char(':') || s[k] == QLatin1Char('-'))) {
            if (len < sizeof name)
                name[len] = char(Lower(s[k].unicode()));
            ++len;
            ++k;
        }
        const std::string_view tagName =
            len <= sizeof name ? std::string_view(name, len) : std::string_view();
        const qsizetype end = tagEnd(k);
        const bool selfClosing = end >= 2 && end <= n && s[end - 2] == QLatin1Char('/');

        // Closing tags never take the depth below zero.
        if (tagName == "pre")
            pre = closing ? std::max(pre - 1, 0) : pre + 1;
        block(BlockOf(tagName));
        const int hidden = HiddenIndex(tagName);
        // An opening hidden element skips to just after its closing tag, so its whole content
        // gives no text.
        if (!closing && !selfClosing && hidden >= 0) {
            const quint32 bit = 1u << hidden;
            // Once a close has not been found, later openings of the same element lie further on
            // and cannot find one either, so the search is not repeated.
            const qsizetype close = (unclosed & bit) ? -1 : findClose(end, tagName);
            if (close >= 0)
                return tagEnd(close + 2);
            unclosed |= bit;
            // A <head> left open still has a body after it; anything else runs to the end.
            if (tagName == "head") {
                // If an earlier search from noBodyAfter found no "<body", one from further on
                // cannot find it either.
                const qsizetype body = noBodyAfter >= 0 && end >= noBodyAfter
                                           ? -1
                                           : s.indexOf(u"<body", end, Qt::CaseInsensitive);
                if (body < 0 && (noBodyAfter < 0 || end < noBodyAfter))
                    noBodyAfter = end;
                // Resumes at <body> when there is one, else just after the <head> tag, so its
                // content is shown as text.
                return body >= 0 ? body : end;
            }
            // Any other unclosed hidden element hides the rest of the document.
            return n;
        }
        return end;
    }

    qsizetype entity(qsizetype i) {
        // "&name;" or "&#...;" within a short window; anything else is a literal '&'.
        qsizetype k = i + 1;
        // The name is at most 32 characters; '#' is allowed only as its first character, as in
        // "#233" or "#xE9".
        while (k < n && k - i <= 32 &&
               (IsAsciiAlnum(s[k].unicode()) || (k == i + 1 && s[k] == QLatin1Char('#'))))
            ++k;
        const QStringView name = s.mid(i + 1, k - i - 1);
        if (k < n && s[k] == QLatin1Char(';')) {
            // An unknown name even with a ';' falls through to a literal '&'; the prefix matching
            // below is not tried.
            if (const char32_t c = HtmlEntity(name)) {
                put(c);
                return k + 1;
            }
        } else {
            // The few references that mail often writes without the ';'.
            static constexpr std::string_view legacy[] = {"amp", "lt", "gt", "quot", "nbsp"};
            // Prefix match without ';': "&nbsp2" gives a space followed by "2", and "&amp " gives
            // '&'.
            for (auto l : legacy) {
                if (name.size() >= qsizetype(l.size()) &&
                    name.left(qsizetype(l.size())).compare(QLatin1String(l.data(), qsizetype(l.size()))) ==
                        0) {
                    put(HtmlEntity(name.left(qsizetype(l.size()))));
                    return i + 1 + qsizetype(l.size());
                }
            }
        }
        // A literal '&'; the characters after it are scanned again as ordinary text.
        visible('&');
        return i + 1;
    }

    void put(char32_t c) {
        // Keeps "&#10;" inside <pre> as a line break and elsewhere a collapsible space.
        if (c < 0x80 && IsSpace(char16_t(c))) {
            // "&#13;" is white space like a typed CR (collapsed, or a break in <pre>), never a bare CR.
            text(char16_t(c));
            return;
        }
        if (c == 0xA0)
            c = ' '; // a non-breaking space is still a space, just not a collapsible one
        visible(c);
    }
};

} // namespace

// Numeric references are parsed digit by digit; named ones are looked up in the table.
char32_t HtmlEntity(QStringView name) {
    if (name.isEmpty())
        return 0;
    if (name[0] == QLatin1Char('#')) {
        const bool hex = name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'));
        const QStringView digits = name.mid(hex ? 2 : 1);
        if (digits.isEmpty())
            return 0;
        quint32 v = 0;
        for (QChar d : digits) {
            const char16_t c = d.unicode();
            int x = -1;
            if (c >= '0' && c <= '9')
                x = c - '0';
            else if (hex && Lower(c) >= 'a' && Lower(c) <= 'f')
                x = Lower(c) - 'a' + 10;
            if (x < 0)
                return 0;
            // Checking after each digit keeps v at most 0x10FFFF * 16 + 15, so quint32 never
            // overflows; "#x110000" yields U+FFFD.
            v = v * (hex ? 16 : 10) + quint32(x);
            if (v > 0x10FFFF)
                return 0xFFFD;
        }
        // Values in 0x80..0x9F go to Windows1252C1 instead of being returned as C1 control codes.
        if (v >= 0x80 && v < 0xA0)
            return Windows1252C1(v, 0xFFFD);
        // Zero and lone surrogate halves give U+FFFD.
        if (v == 0 || (v >= 0xD800 && v <= 0xDFFF))
            return 0xFFFD;
        return v;
    }
    // No name in the table is longer than eight characters, which also keeps buf in bounds.
    if (name.size() > 8)
        return 0;
    char buf[8];
    for (qsizetype k = 0; k < name.size(); ++k) {
        const char16_t c = name[k].unicode();
        // Any character other than an ASCII letter or digit means no match.
        if (!IsAsciiAlnum(c))
            return 0;
        buf[k] = char(c);
    }
    return Entities().find(std::string_view(buf, size_t(name.size())));
}

QString HtmlToText(QStringView html) {
    return Converter(html).run();
}
