/*
 * Tries the quick outline decoder first and falls back to the full MIME parser for any message it
 * refuses.
 */
#include "MimeDecode.h"

#include "TextDecode.h"

QString DecodeCharset(const QByteArray& bytes, const QByteArray& charset) {
    return TextDecode::CharsetToText(bytes, charset, TextDecode::Lines::AsWritten);
}

MailMessage DecodeMessage(const QByteArray& raw, const QDateTime& internalDate) {
    MailMessage m;
    // A refused m is in no defined state, so the full parser starts over rather than reusing it.
    if (DecodeMessageQuickly(raw, internalDate, &m))
        return m;
    return DecodeMessageFully(raw, internalDate);
}
