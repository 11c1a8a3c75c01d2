/*
 * Recursive-descent reader for IMAP response text. parseResponse sorts one assembled response into
 * continuation, untagged or tagged, reads the tag or message number and the keyword, then reads
 * either resp-text, a FETCH attribute list, or a generic run of values. The low-level readers
 * share one convention: pos moves past what was read, and any failure leaves through error() as a
 * ParseError carrying the offset. parseValue and parseList recurse through each other with a depth
 * bounded by kMaxNesting. fetchItems and parseInternalDate interpret what parseResponse produced.
 */
#include "ImapParser.h"

namespace Imap {
namespace {

// Every parse failure leaves through this throw; noreturn lets parseQuoted end after its last
// error() call without a return.
[[noreturn]] void error(const char* what, qsizetype offset) {
    throw ParseError{QByteArray(what), offset};
}

// Bytes [pos, pos + n) of in. A large literal (a whole message) shares in's buffer instead of being
// copied: the slice holds a reference to that buffer and sees only its own bytes. It is not followed
// by a '\0' (like fromRawData); every user here reads it by its size.
QByteArray slice(const QByteArray& in, qsizetype pos, qsizetype n) {
    constexpr qsizetype kShareFrom = 16 * 1024;
    // A counted reference to in's buffer (none for raw data); data_ptr() neither detaches nor changes in.
    QByteArray::DataPointer shared = const_cast<QByteArray&>(in).data_ptr();
    // A 100-byte piece is copied with mid; a 20000-byte literal shares the buffer, unless in holds
    // raw data.
    if (n < kShareFrom || !shared.d_ptr())
        return in.mid(pos, n);
    // Only the view is narrowed: the shared header stays, so its reference count keeps in's buffer
    // alive for as long as the slice lives.
    shared.ptr += pos;
    shared.size = n;
    return QByteArray(std::move(shared));
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Atom bytes: printable and not one of the characters that start or end another token.
bool isAtomChar(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    // Controls, space and DEL are excluded; backslash, '*', '%' and '[' pass as atom bytes, and
    // parseAtom gives '[' its own handling.
    if (c <= 0x20 || c == 0x7f)
        return false;
    switch (c) {
    case '(':
    case ')':
    case '{':
    case '"':
    case ']':
        return false;
    default:
        return true;
    }
}

// Returns in.size() when no CR or LF follows, so "end of line" also covers the end of the buffer.
qsizetype lineEnd(const QByteArray& in, qsizetype from) {
    qsizetype i = from;
    while (i < in.size() && in[i] != '\r' && in[i] != '\n')
        ++i;
    return i;
}

bool equalsUpper(const QByteArray& a, const char* upper) {
    return a.compare(QByteArray(upper), Qt::CaseInsensitive) == 0;
}

} // namespace

void skipSpaces(const QByteArray& in, qsizetype& pos) {
    while (pos < in.size() && in[pos] == ' ')
        ++pos;
}

QByteArray parseAtom(const QByteArray& in, qsizetype& pos) {
    const qsizetype start = pos;
    while (pos < in.size()) {
        const char c = in[pos];
        // After the ']' the loop goes on, so BODY[HEADER.FIELDS (FROM)]<0> is read as one atom,
        // including the partial range.
        if (c == '[') {
            // A section such as BODY[HEADER.FIELDS (FROM)] belongs to the atom, spaces and all.
            const qsizetype close = in.indexOf(']', pos);
            const qsizetype eol = lineEnd(in, pos);
            // The ']' must lie on the same line; one further on would let the atom swallow a line
            // break.
            if (close < 0 || close > eol)
                error("unterminated [ in atom", pos);
            pos = close + 1;
            continue;
        }
        if (!isAtomChar(c))
            break;
        ++pos;
    }
    // Nothing was read, as when pos sits on ')' or a space.
    if (pos == start)
        error("atom expected", start);
    return in.mid(start, pos - start);
}

QByteArray parseQuoted(const QByteArray& in, qsizetype& pos) {
    if (pos >= in.size() || in[pos] != '"')
        error("quoted string expected", pos);
    const qsizetype start = pos;
    ++pos;
    QByteArray out;
    // Plain runs are appended in one piece, not byte by byte.
    qsizetype run = pos; // start of the bytes not yet copied
    while (pos < in.size()) {
        const char c = in[pos];
        if (c == '"') {
            out.append(in.constData() + run, pos - run);
            ++pos;
            return out;
        }
        if (c == '\r' || c == '\n')
            error("line break in quoted string", pos);
        // A backslash takes the next byte as it stands, whatever it is except CR or LF: "a\"b"
        // gives a"b.
        if (c == '\\') {
            out.append(in.constData() + run, pos - run);
            if (pos + 1 >= in.size())
                error("unterminated escape in quoted string", pos);
            const char e = in[pos + 1];
            if (e == '\r' || e == '\n')
                error("line break in quoted string", pos + 1);
            out.append(e);
            pos += 2;
            run = pos;
            continue;
        }
        ++pos;
    }
    error("unterminated quoted string", start);
}

QByteArray parseLiteral(const QByteArray& in, qsizetype& pos) {
    if (pos >= in.size() || in[pos] != '{')
        error("literal expected", pos);
    const qsizetype start = pos;
    qsizetype i = pos + 1;
    qint64 n = 0;
    int digits = 0;
    // Fifteen digits at most keep n below 10^15, so neither n * 10 nor the later size comparison
    // can overflow.
    while (i < in.size() && isDigit(in[i])) {
        if (++digits > 15)
            error("literal length too long", start);
        n = n * 10 + (in[i] - '0');
        ++i;
    }
    if (digits == 0)
        error("literal length expected", i);
    // The '+' of a non-synchronizing literal is accepted and otherwise ignored.
    if (i < in.size() && in[i] == '+')
        ++i;
    if (i >= in.size() || in[i] != '}')
        error("} expected after literal length", i);
    ++i;
    // The CR is optional, so a bare LF also ends the length line.
    if (i < in.size() && in[i] == '\r')
        ++i;
    if (i >= in.size() || in[i] != '\n')
        error("line end expected after literal length", i);
    ++i;
    // Written as a subtraction so a huge n cannot overflow i + n. For "{5}\r\nhello", i is 5 after
    // the LF, 5 bytes remain, and pos ends at 10.
    if (n > in.size() - i)
        error("literal longer than the data received", start);
    pos = i + qsizetype(n);
    return slice(in, i, qsizetype(n));
}

quint32 parseNumber(const QByteArray& in, qsizetype& pos) {
    const qsizetype start = pos;
    quint64 n = 0;
    while (pos < in.size() && isDigit(in[pos])) {
        // Checked after each digit, so 4294967295 passes and 4294967296 fails before the quint64
        // could overflow.
        n = n * 10 + quint64(in[pos] - '0');
        if (n > 0xffffffffULL)
            error("number too large", start);
        ++pos;
    }
    if (pos == start)
        error("number expected", start);
    return quint32(n);
}

Value parseValue(const QByteArray& in, qsizetype& pos, int depth) {
    if (pos >= in.size())
        error("value expected at end of response", pos);
    Value v;
    // The first byte decides the kind; anything else is an atom, and NIL in any case becomes Nil
    // with empty data.
    switch (in[pos]) {
    case '(':
        return parseList(in, pos, depth);
    case '"':
        v.kind = Value::Kind::String;
        v.data = parseQuoted(in, pos);
        return v;
    case '{':
        v.kind = Value::Kind::String;
        v.data = parseLiteral(in, pos);
        return v;
    default:
        v.data = parseAtom(in, pos);
        if (equalsUpper(v.data, "NIL")) {
            v.data.clear();
            v.kind = Value::Kind::Nil;
        } else {
            v.kind = Value::Kind::Atom;
        }
        return v;
    }
}

Value parseList(const QByteArray& in, qsizetype& pos, int depth) {
    // depth counts the enclosing lists; parseValue passes depth + 1, so the outermost list is at 0
    // and a 65th nested level fails.
    if (depth >= kMaxNesting)
        error("lists nested too deeply", pos);
    if (pos >= in.size() || in[pos] != '(')
        error("( expected", pos);
    ++pos;
    Value list;
    list.kind = Value::Kind::List;
    while (true) {
        skipSpaces(in, pos);
        // A missing ')' fails instead of returning a partial list.
        if (pos >= in.size())
            error("unterminated list", pos);
        if (in[pos] == ')') {
            ++pos;
            return list;
        }
        list.items.append(parseValue(in, pos, depth + 1));
    }
}

bool Response::isStatus() const {
    // keyword is already upper case here, as parseResponse stores it.
    return keyword == "OK" || keyword == "NO" || keyword == "BAD" || keyword == "BYE" || keyword == "PREAUTH";
}

namespace {

// resp-text: an optional [code] and free text up to the line end.
void parseRespText(const QByteArray& in, qsizetype pos, Response& r) {
    skipSpaces(in, pos);
    const qsizetype eol = lineEnd(in, pos);
    // "[ALERT] Hi" gives code ALERT and text Hi; with no ']' on the line, the rest of the line
    // becomes the code and the text stays empty.
    if (pos < eol && in[pos] == '[') {
        const qsizetype close = in.indexOf(']', pos);
        if (close < 0 || close > eol) {
            r.code = in.mid(pos + 1, eol - pos - 1);
            return;
        }
        r.code = in.mid(pos + 1, close - pos - 1);
        pos = close + 1;
        skipSpaces(in, pos);
    }
    r.text = in.mid(pos, eol - pos);
}

} // namespace

Response parseResponse(const QByteArray& raw) {
    Response r;
    qsizetype pos = 0;
    // One optional space after '+'; the text is the rest of the first line.
    if (raw.startsWith('+')) {
        r.type = Response::Type::Continuation;
        pos = 1;
        if (pos < raw.size() && raw[pos] == ' ')
            ++pos;
        const qsizetype eol = lineEnd(raw, pos);
        r.text = raw.mid(pos, eol - pos);
        return r;
    }
    if (raw.startsWith("* ")) {
        r.type = Response::Type::Untagged;
        pos = 2;
        // A digit after "* " is a message number: "* 3 EXISTS" gives number 3 and keyword EXISTS.
        if (pos < raw.size() && isDigit(raw[pos])) {
            r.number = parseNumber(raw, pos);
            if (pos >= raw.size() || raw[pos] != ' ')
                error("space expected after number", pos);
            ++pos;
        }
    } else {
        r.type = Response::Type::Tagged;
        // Tags exclude '+' and '*' as well, so a line starting with either cannot pass as tagged.
        while (pos < raw.size() && isAtomChar(raw[pos]) && raw[pos] != '+' && raw[pos] != '*')
            ++pos;
        if (pos == 0)
            error("tag expected", 0);
        r.tag = raw.left(pos);
        if (pos >= raw.size() || raw[pos] != ' ')
            error("space expected after tag", pos);
        ++pos;
    }
    const qsizetype kwStart = pos;
    // Stops at '[' as well, so "OK[ALERT]" still splits into keyword and code.
    while (pos < raw.size() && isAtomChar(raw[pos]) && raw[pos] != '[')
        ++pos;
    if (pos == kwStart)
        error("keyword expected", kwStart);
    r.keyword = raw.mid(kwStart, pos - kwStart).toUpper();

    if (r.type == Response::Type::Tagged || r.isStatus()) {
        // Tagged responses always keep number -1, so only an untagged status such as "* 5 OK"
        // fails here.
        if (r.number >= 0 && r.type == Response::Type::Untagged)
            error("status response with a number", kwStart);
        parseRespText(raw, pos, r);
        return r;
    }
    if (r.keyword == "FETCH") {
        if (r.number < 0)
            error("FETCH without a message number", kwStart);
        skipSpaces(raw, pos);
        // An error here propagates; unlike the generic branch below, a malformed FETCH fails the
        // whole response.
        r.data = parseList(raw, pos).items;
        return r;
    }
    if (r.number >= 0) // EXISTS, EXPUNGE, RECENT: nothing follows that we use
        return r;
    // Other untagged data (CAPABILITY, FLAGS, ID, LIST, SEARCH ...): values up to the end, kept when
    // they parse; the text is kept in any case.
    const qsizetype eol = lineEnd(raw, pos);
    r.text = raw.mid(pos, eol - pos).trimmed();
    // A parse failure here is swallowed: data ends up empty while text keeps the line.
    try {
        QList<Value> values;
        while (true) {
            skipSpaces(raw, pos);
            if (pos >= raw.size())
                break;
            values.append(parseValue(raw, pos));
        }
        r.data = std::move(values);
    } catch (const ParseError&) {
        r.data.clear();
    }
    return r;
}

FetchItems fetchItems(const Response& r) {
    FetchItems f;
    // Members are read as name/value pairs; an odd trailing item is ignored, and a repeated name
    // overwrites the earlier value.
    for (qsizetype i = 0; i + 1 < r.data.size(); i += 2) {
        const Value& name = r.data[i];
        const Value& value = r.data[i + 1];
        if (!name.isAtom())
            continue;
        const QByteArray key = name.data.toUpper();
        // Only exact BODY[] or RFC822 count; a sectioned name such as BODY[HEADER] does not match.
        if (key == "BODY[]" || key == "RFC822") {
            if (value.isString()) {
                f.hasBody = true;
                f.body = value.data;
            }
        } else if (key == "INTERNALDATE") {
            if (value.isString())
                f.internalDate = value.data;
        } else if (key == "UID") {
            if (value.isAtom()) {
                bool ok = false;
                const qint64 uid = value.data.toLongLong(&ok);
                // A UID that is not a number or is negative leaves uid at -1.
                if (ok && uid >= 0)
                    f.uid = uid;
            }
        }
    }
    return f;
}

QDateTime parseInternalDate(const QByteArray& text) {
    // dd-Mon-yyyy hh:mm:ss +zzzz, the day possibly padded with a space.
    static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // Trimming drops the pad of a space-padded day, so " 7-Jul-1996 ..." still splits into three
    // parts.
    const QByteArray t = text.trimmed();
    const QList<QByteArray> parts = t.split(' ');
    if (parts.size() != 3)
        return {};
    const QList<QByteArray> dmy = parts[0].split('-');
    const QList<QByteArray> hms = parts[1].split(':');
    // The zone must be five characters, a sign and four digits.
    if (dmy.size() != 3 || hms.size() != 3 || parts[2].size() != 5)
        return {};
    bool ok1 = false, ok2 = false, ok3 = false, ok4 = false, ok5 = false, ok6 = false;
    const int day = dmy[0].toInt(&ok1);
    const int year = dmy[2].toInt(&ok2);
    const int hour = hms[0].toInt(&ok3);
    const int minute = hms[1].toInt(&ok4);
    const int second = hms[2].toInt(&ok5);
    int month = 0;
    for (int m = 0; m < 12; ++m)
        if (dmy[1].toUpper() == months[m])
            month = m + 1;
    const QByteArray zone = parts[2];
    const int zoneNum = zone.mid(1).toInt(&ok6);
    // toInt on the four digits cannot see the sign, so the sign byte is checked on its own.
    if (!(ok1 && ok2 && ok3 && ok4 && ok5 && ok6) || month == 0 || (zone[0] != '+' && zone[0] != '-'))
        return {};
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // -0700 gives zoneNum 700: 700 % 100 = 0 and 700 <= 2359, so it passes; 0760 fails on its
    // minutes.
    if (!date.isValid() || !time.isValid() || zoneNum % 100 >= 60 || zoneNum > 2359)
        return {};
    // -0700 gives (7 * 3600 + 0 * 60) * -1 = -25200 seconds.
    const int offset = ((zoneNum / 100) * 3600 + (zoneNum % 100) * 60) * (zone[0] == '-' ? -1 : 1);
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

} // namespace Imap
