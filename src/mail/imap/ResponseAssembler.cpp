/*
 * Splits a server byte stream into whole responses. feed copies line text until a newline, then
 * lineEnded checks for a literal marker: it either sizes the literal's buffer or queues the
 * finished response. Literal bytes are copied straight into that buffer through literalSpace and
 * literalWritten. Queued responses wait in ready_ until takeResponse hands them out in order. The
 * first failure stops all further feeding.
 */
#include "ResponseAssembler.h"

#include <cstring>
#include <limits>

namespace Imap {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// Scans backwards from the closing brace: an optional '+', then digits, then '{'. For example
// "BODY[] {1234}" gives 1234, while "{}" and "{+}" give -1.
qint64 literalAtLineEnd(const char* line, qsizetype len) {
    if (len < 3 || line[len - 1] != '}')
        return -1;
    qsizetype i = len - 2;
    if (line[i] == '+')
        --i;
    const qsizetype lastDigit = i;
    while (i >= 0 && isDigit(line[i]))
        --i;
    if (i < 0 || line[i] != '{' || i == lastDigit)
        return -1;
    const qsizetype digits = lastDigit - i;
    if (digits > 15)
        return std::numeric_limits<qint64>::max(); // far beyond any bound we accept
    qint64 n = 0;
    for (qsizetype k = i + 1; k <= lastDigit; ++k)
        n = n * 10 + (line[k] - '0');
    return n;
}

// Room kept after a literal for the rest of its response (at least ")" CRLF): without it, appending
// those few bytes would move the whole message to a larger buffer.
constexpr qsizetype kTail = 512;

void ResponseAssembler::fail(const char* why) {
    if (error_.isEmpty())
        error_ = why;
}

void ResponseAssembler::feed(const char* data, qsizetype len) {
    while (len > 0 && !failed()) {
        if (literalLeft_ > 0) {
            qsizetype room = 0;
            char* dst = literalSpace(&room);
            const qsizetype n = qMin(room, len);
            std::memcpy(dst, data, size_t(n));
            literalWritten(n);
            data += n;
            len -= n;
            continue;
        }
        const void* nl = std::memchr(data, '\n', size_t(len));
        const qsizetype take = nl ? static_cast<const char*>(nl) - data + 1 : len;
        // Only the current line's text counts toward kMaxLine, because earlier literal bytes sit
        // before lineStart_.
        if (cur_.size() - lineStart_ + take > kMaxLine) {
            fail("response line too long");
            return;
        }
        cur_.append(data, take);
        data += take;
        len -= take;
        if (nl)
            lineEnded();
    }
}

void ResponseAssembler::lineEnded() {
    qsizetype end = cur_.size() - 1; // the '\n'
    if (end > lineStart_ && cur_[end - 1] == '\r')
        --end;
    const qint64 n = literalAtLineEnd(cur_.constData() + lineStart_, end - lineStart_);
    if (n >= 0) {
        // The second test bounds the whole response: what is already buffered plus this literal
        // must stay within twice maxLiteral_, so several literals cannot add up without limit.
        if (n > maxLiteral_ || n > 2 * maxLiteral_ - cur_.size()) {
            fail("literal too large");
            return;
        }
        literalSize_ = qsizetype(n);
        literalLeft_ = qsizetype(n);
        literalEnd_ = cur_.size() + qsizetype(n);
        if (n == 0) {
            lineStart_ = cur_.size();
        } else {
            // A literal up to kPreallocate gets its whole buffer now; a larger one starts at
            // kPreallocate and grows in literalSpace. The tail is reserved only once the buffer
            // reaches the literal's end.
            const qsizetype first = qMin(literalEnd_, cur_.size() + kPreallocate);
            cur_.reserve(first + (first == literalEnd_ ? kTail : 0));
            cur_.resize(first);
        }
        return;
    }
    cur_.truncate(end);
    readyBytes_ += cur_.size();
    ready_.append(std::move(cur_));
    cur_ = QByteArray();
    lineStart_ = 0;
    literalSize_ = 0;
    literalEnd_ = 0;
}

char* ResponseAssembler::literalSpace(qsizetype* room) {
    const qsizetype writePos = literalEnd_ - literalLeft_;
    // For example, a 200 MiB literal after a 100-byte line gets 64 MiB plus 100 bytes at first,
    // about 128 MiB at the next growth, and then exactly the literal's end.
    if (cur_.size() <= writePos) { // beyond the first allocation: grow by doubling
        const qsizetype next = qMin(literalEnd_, writePos + qMax(writePos, kPreallocate));
        cur_.reserve(next + (next == literalEnd_ ? kTail : 0));
        cur_.resize(next);
    }
    *room = cur_.size() - writePos;
    return cur_.data() + writePos;
}

void ResponseAssembler::literalWritten(qsizetype n) {
    // n is clamped to what is left, so literalLeft_ never drops below zero. Moving lineStart_ past
    // the literal keeps its bytes out of the next line's length check.
    literalLeft_ -= qBound<qsizetype>(0, n, literalLeft_);
    if (literalLeft_ == 0)
        lineStart_ = literalEnd_;
}

QByteArray ResponseAssembler::takeResponse() {
    if (readyHead_ >= ready_.size())
        return {};
    // Taken entries are emptied at once to free their memory without shifting the list, which is
    // cleared when all are taken.
    QByteArray r = std::move(ready_[readyHead_]);
    ready_[readyHead_] = QByteArray();
    ++readyHead_;
    readyBytes_ -= r.size();
    if (readyHead_ == ready_.size()) {
        ready_.clear();
        readyHead_ = 0;
    }
    return r;
}

qsizetype ResponseAssembler::bufferedBytes() const {
    const qsizetype partialBytes = literalLeft_ > 0 ? literalEnd_ - literalLeft_ : cur_.size();
    return readyBytes_ + partialBytes;
}

void ResponseAssembler::reset() {
    // Everything returns to its initial state, error included, except the literal limit.
    const qsizetype maxLiteral = maxLiteral_;
    *this = ResponseAssembler{};
    maxLiteral_ = maxLiteral;
}

} // namespace Imap
