#include "MimeOutline.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace MimeOutline {
namespace {

constexpr int kMaxDepth = 8;

bool EqualsNoCase(QByteArrayView a, const char* b) {
    return a.compare(QByteArrayView(b), Qt::CaseInsensitive) == 0;
}

// A header name as mail writes it: printable ASCII without the colon.
bool IsNameByte(char c) {
    return c > ' ' && c < 127 && c != ':';
}

// Reads the header block at the start of `block` up to and including its empty line. Only the
// wanted headers are kept; `wanted` and `into` run in step. Sets *body to where the block ends.
// False on anything but clean "Name: value" lines with CR LF ends, or a wanted header written twice.
bool ReadHeaders(QByteArrayView block, const char* const* wanted, QByteArrayView* const* into, int count,
                 qsizetype* body) {
    const char* const begin = block.data();
    const char* p = begin;
    const char* const end = begin + block.size();
    for (int i = 0; i < count; ++i)
        *into[i] = QByteArrayView();
    while (p < end) {
        if (end - p >= 2 && p[0] == '\r' && p[1] == '\n') {
            *body = (p + 2) - begin;
            return true;
        }
        const char* name = p;
        while (p < end && IsNameByte(*p))
            ++p;
        if (p == name || p == end || *p != ':')
            return false;
        const QByteArrayView nameView(name, p - name);
        const char* value = ++p;
        // The value runs over folded lines (a line end followed by a space or tab).
        for (;;) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            if (!lf || lf == p || lf[-1] != '\r')
                return false; // no line end, or a bare LF
            const size_t line = size_t(lf - 1 - p);
            if (std::memchr(p, '\r', line) || std::memchr(p, '\0', line))
                return false; // a bare CR or a NUL: where the full parser ends the line is its call
            p = lf + 1;
            if (p == end || (*p != ' ' && *p != '\t'))
                break;
        }
        for (int i = 0; i < count; ++i) {
            if (!EqualsNoCase(nameView, wanted[i]))
                continue;
            if (!into[i]->isNull())
                return false; // written twice: which one counts is the full parser's call
            *into[i] = QByteArrayView(value, p - value);
        }
    }
    return false; // no empty line: all headers, no body
}

bool ReadPartHeaders(QByteArrayView block, PartHeaders* h, qsizetype* body) {
    static const char* const names[] = {"Content-Type", "Content-Transfer-Encoding", "Content-Disposition"};
    QByteArrayView* const into[] = {&h->contentType, &h->transferEncoding, &h->disposition};
    return ReadHeaders(block, names, into, 3, body);
}

// Where the delimiter line at `at` ends (after its CR LF), whether it closes the multipart; false
// when the line holds more than the delimiter and trailing blanks.
bool DelimiterLine(QByteArrayView range, qsizetype at, qsizetype delimiterSize, qsizetype* lineEnd,
                   bool* close) {
    qsizetype q = at + delimiterSize;
    *close = range.size() - q >= 2 && range[q] == '-' && range[q + 1] == '-';
    if (*close)
        q += 2;
    while (q < range.size() && (range[q] == ' ' || range[q] == '\t'))
        ++q;
    if (q == range.size() && *close) {
        *lineEnd = q;
        return true;
    }
    if (range.size() - q < 2 || range[q] != '\r' || range[q + 1] != '\n')
        return false;
    *lineEnd = q + 2;
    return true;
}

// A whole-buffer search (memmem, or the C++ library's where the C library has none) finds a
// delimiter in an attachment's thousands of lines far faster than a search that stops at every
// line end.
qsizetype Find(QByteArrayView haystack, const QByteArray& needle, qsizetype from) {
#if defined(__GLIBC__)
    const void* at = memmem(haystack.data() + from, size_t(haystack.size() - from), needle.constData(),
                            size_t(needle.size()));
    return at ? static_cast<const char*>(at) - haystack.data() : -1;
#else
    const std::string_view text(haystack.data(), size_t(haystack.size()));
    const size_t at = text.find(std::string_view(needle.constData(), size_t(needle.size())), size_t(from));
    return at == std::string_view::npos ? -1 : qsizetype(at);
#endif
}

bool ReadEntity(QByteArrayView entity, const PartHeaders& headers, const MediaTypeReader& mediaType,
                int depth, QList<Leaf>* leaves);

// The parts of a multipart body; each part's content stops before the CR LF that starts the next
// delimiter line. A delimiter after a bare LF counts for the full parser too, so one refuses here.
bool ReadMultipart(QByteArrayView body, const QByteArray& boundary, const MediaTypeReader& mediaType,
                   int depth, QList<Leaf>* leaves) {
    const QByteArray delimiter = "--" + boundary;
    const QByteArray lineDelimiter = "\n" + delimiter;
    // The start of the delimiter line found at or after `from`, or -1 (none, or not after CR LF).
    const auto nextDelimiter = [&](qsizetype from, bool* clean) {
        const qsizetype lf = Find(body, lineDelimiter, from);
        *clean = lf > 0 && body[lf - 1] == '\r';
        return lf < 0 ? lf : lf + 1;
    };
    bool clean = true;
    qsizetype at = body.startsWith(delimiter) ? 0 : nextDelimiter(0, &clean);
    if (at < 0 || !clean)
        return false;
    int parts = 0;
    for (;;) {
        qsizetype lineEnd = 0;
        bool close = false;
        if (!DelimiterLine(body, at, delimiter.size(), &lineEnd, &close))
            return false;
        if (close)
            return parts > 0;
        if (body.sliced(lineEnd).startsWith(delimiter))
            return false; // a part with no line at all
        const qsizetype next = nextDelimiter(lineEnd, &clean);
        if (next < 0 || !clean)
            return false; // never closed (cut off), or a delimiter after a bare LF
        const QByteArrayView part = body.sliced(lineEnd, next - 2 - lineEnd);
        PartHeaders headers;
        qsizetype content = 0;
        if (!ReadPartHeaders(part, &headers, &content))
            return false;
        if (!ReadEntity(part.sliced(content), headers, mediaType, depth + 1, leaves))
            return false;
        ++parts;
        at = next;
    }
}

// 8-bit bytes in a Content-* value: the full parser turns the value into UTF-8 by its fallback
// charsets before it reads it, so a boundary or charset could come out differently.
bool HasEightBit(QByteArrayView value) {
    return std::any_of(value.begin(), value.end(), [](char c) { return (c & 0x80) != 0; });
}

bool ReadEntity(QByteArrayView content, const PartHeaders& headers, const MediaTypeReader& mediaType,
                int depth, QList<Leaf>* leaves) {
    if (depth > kMaxDepth)
        return false;
    if (HasEightBit(headers.contentType) || HasEightBit(headers.transferEncoding) ||
        HasEightBit(headers.disposition))
        return false;
    MediaType type;
    if (!headers.contentType.isNull() && !mediaType(headers.contentType, &type))
        return false;
    if (type.multipart)
        return ReadMultipart(content, type.boundary, mediaType, depth, leaves);
    leaves->append({headers, type, content});
    return true;
}

} // namespace

bool Read(QByteArrayView raw, const MediaTypeReader& mediaType, Outline* out) {
    static const char* const names[] = {
        "From", "Subject", "Date", "Content-Type", "Content-Transfer-Encoding", "Content-Disposition"};
    PartHeaders top;
    QByteArrayView* const into[] = {&out->from,       &out->subject,         &out->date,
                                    &top.contentType, &top.transferEncoding, &top.disposition};
    qsizetype body = 0;
    out->leaves.clear();
    if (!ReadHeaders(raw, names, into, 6, &body))
        return false;
    return ReadEntity(raw.sliced(body), top, mediaType, 0, &out->leaves);
}

} // namespace MimeOutline
