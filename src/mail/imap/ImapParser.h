#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The wire format of IMAP responses: pure functions that read values out of one whole response, as
// ResponseAssembler hands it out. Everything here is bounded by the input it is given: hostile input
// gives a ParseError, never a read past the buffer, unbounded recursion or an unbounded allocation.
namespace Imap {

// Thrown by the parsing functions; offset is where in the response the problem was found.
struct ParseError {
    QByteArray message;
    qsizetype offset = 0;
};

constexpr int kMaxNesting = 64; // parenthesised lists inside one another

struct Value {
    enum class Kind { Nil, Atom, String, List };
    Kind kind = Kind::Nil;
    QByteArray data;    // atom text, or string contents (quoted or literal)
    QList<Value> items; // list members

    bool isNil() const { return kind == Kind::Nil; }
    bool isList() const { return kind == Kind::List; }
    bool isString() const { return kind == Kind::String; }
    bool isAtom() const { return kind == Kind::Atom; }
};

// Low-level readers. pos is where reading starts; on return it is just after what was read.
void skipSpaces(const QByteArray& in, qsizetype& pos);
QByteArray parseAtom(const QByteArray& in, qsizetype& pos);    // also flags (\Seen) and BODY[...]<n>
QByteArray parseQuoted(const QByteArray& in, qsizetype& pos);  // "..." with \" and \\ escapes
QByteArray parseLiteral(const QByteArray& in, qsizetype& pos); // {n}CRLF then n bytes, {n+} too
quint32 parseNumber(const QByteArray& in, qsizetype& pos);     // nz-number or 0, 32 bits
Value parseValue(const QByteArray& in, qsizetype& pos, int depth = 0);
Value parseList(const QByteArray& in, qsizetype& pos, int depth = 0);

struct Response {
    enum class Type { Untagged, Tagged, Continuation };
    Type type = Type::Untagged;
    QByteArray tag;     // tagged responses only
    QByteArray keyword; // upper case: OK, NO, BAD, BYE, PREAUTH, EXISTS, EXPUNGE, FETCH, FLAGS, ...
    qint64 number = -1; // "* n EXISTS", "* n FETCH" ...
    QByteArray code;    // response code inside [ ] of a status response, e.g. "ALERT"
    QByteArray text;    // human-readable text of a status response or continuation
    QList<Value> data;  // what follows the keyword (FETCH: the attribute list's members)

    bool isStatus() const;
};

// One whole response as the assembler hands it out: first line without its CRLF, literals inline.
Response parseResponse(const QByteArray& raw);

// The message attributes of a FETCH response.
struct FetchItems {
    bool hasBody = false;
    QByteArray body;         // BODY[] contents
    QByteArray internalDate; // INTERNALDATE text, empty when absent
    qint64 uid = -1;
};
FetchItems fetchItems(const Response& r);

// "17-Jul-1996 02:44:25 -0700" to a date-time with that offset; invalid when malformed.
QDateTime parseInternalDate(const QByteArray& text);

} // namespace Imap
