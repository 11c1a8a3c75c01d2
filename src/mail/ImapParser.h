#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The wire format of IMAP responses: a streaming assembler that cuts the byte stream into whole
// responses (lines plus their literals), and pure functions that read values out of one response.
// Everything here is bounded by the input it is given: hostile input gives a ParseError, never a read
// past the buffer, unbounded recursion or an unbounded allocation.
namespace Imap {

// Thrown by the parsing functions; offset is where in the response the problem was found.
struct ParseError {
    QByteArray message;
    qsizetype offset = 0;
};

constexpr int kMaxNesting = 64;                         // parenthesised lists inside one another
constexpr qsizetype kMaxLiteral = qsizetype(1) << 30;   // one literal, checked before allocating
constexpr qsizetype kMaxLine = qsizetype(1) << 20;      // text of one line, literals excluded
constexpr qsizetype kPreallocate = qsizetype(64) << 20; // literals up to this size get their buffer at once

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
// The length announced by a literal marker {n} or {n+} at the very end of a line (CRLF removed), or -1.
qint64 literalAtLineEnd(const char* line, qsizetype len);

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

// Arguments for commands: a quoted string when the text allows one, else a literal.
bool fitsQuoted(const QByteArray& text);
QByteArray quoted(const QByteArray& text);
// Mailbox names: modified UTF-7 (RFC 3501 5.1.3), and back.
QByteArray encodeMailboxName(const QString& name);
QString decodeMailboxName(const QByteArray& name);

// Cuts a byte stream into whole responses. Literal bytes go straight into a buffer of the announced
// size, so a large message costs one allocation and one copy out of the socket.
class ResponseAssembler {
public:
    ResponseAssembler() = default;
    // Largest literal accepted (the whole response is refused beyond it); kMaxLiteral by default.
    void setMaxLiteral(qsizetype bytes) { maxLiteral_ = bytes; }

    // Feeds bytes received from the server.
    void feed(const char* data, qsizetype len);
    // While a literal is due: where its next bytes go and how many of them are due.
    bool inLiteral() const { return literalLeft_ > 0; }
    char* literalSpace(qsizetype* room);
    void literalWritten(qsizetype n);

    bool hasResponse() const { return readyHead_ < ready_.size(); }
    QByteArray takeResponse();

    bool failed() const { return !error_.isEmpty(); }
    QByteArray error() const { return error_; }

    // The response being received, and of its current literal the size and bytes received so far.
    const QByteArray& partial() const { return cur_; }
    qsizetype literalSize() const { return literalSize_; }
    qsizetype literalReceived() const { return literalSize_ - literalLeft_; }
    qsizetype bufferedBytes() const;
    void reset();

private:
    void lineEnded();
    void fail(const char* why);

    QByteArray cur_;          // the response in progress
    qsizetype lineStart_ = 0; // start of its current line
    qsizetype literalSize_ = 0;
    qsizetype literalLeft_ = 0;
    qsizetype literalEnd_ = 0; // offset in cur_ just after the current literal
    qsizetype maxLiteral_ = kMaxLiteral;
    QList<QByteArray> ready_;
    qsizetype readyHead_ = 0;
    qsizetype readyBytes_ = 0;
    QByteArray error_;
};

} // namespace Imap
