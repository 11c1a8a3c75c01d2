#pragma once
#include "MailMessage.h"

#include <QByteArray>
#include <QDateTime>

// Decodes one raw RFC 5322 message into the fields the program lists: sender (as written, name and
// address), subject, date and the two bodies, all turned into Unicode whatever their charset and
// transfer encoding. The date comes from the Date header, in local time; when that is missing or
// unreadable, from internalDate (the server's arrival time). A message with only an HTML body gets a
// readable plain text made from it. Attachments are never bodies. Broken input gives what can be
// read, never an error. Line breaks in the bodies are CR LF.
MailMessage DecodeMessage(const QByteArray& raw, const QDateTime& internalDate = {});

// The same through the full MIME parser alone. DecodeMessage reads the plain shapes of mail without
// building the parser's object tree and leaves the rest to this; both must give the same result.
MailMessage DecodeMessageFully(const QByteArray& raw, const QDateTime& internalDate = {});
// The plain shapes alone: false, with *out in no defined state, for a message left to the full parser.
bool DecodeMessageQuickly(const QByteArray& raw, const QDateTime& internalDate, MailMessage* out);

// Bytes in a named charset to Unicode. An unknown charset, or bytes that are not valid in it, fall
// back to UTF-8 when the bytes are valid UTF-8, else to windows-1252 (Latin-1 for its holes).
QString DecodeCharset(const QByteArray& bytes, const QByteArray& charset);
