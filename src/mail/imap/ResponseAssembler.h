#pragma once
#include <QByteArray>
#include <QList>

// The first step of reading the server: a streaming assembler that cuts the byte stream into whole
// responses (lines plus their literals), bounded whatever the server sends.
namespace Imap {

constexpr qsizetype kMaxLiteral = qsizetype(1) << 30;   // one literal, checked before allocating
constexpr qsizetype kMaxLine = qsizetype(1) << 20;      // text of one line, literals excluded
constexpr qsizetype kPreallocate = qsizetype(64) << 20; // literals up to this size get their buffer at once

// The length announced by a literal marker {n} or {n+} at the very end of a line (CRLF removed), or -1.
qint64 literalAtLineEnd(const char* line, qsizetype len);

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
