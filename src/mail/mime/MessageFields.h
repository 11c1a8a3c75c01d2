#pragma once
#include "GMimeOwners.h"
#include "MailMessage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

// What the quick and the full decoder share: the parser's options, the reading of the sender, of a
// header's decoded text and of a leaf part's encoded body, and the dates.
namespace MessageFields {

// The options every decoding uses, made once per thread.
GMimeParserOptions* Options();

// A header value as GMime hands it out (UTF-8, but be safe if one slipped through undecoded),
// without NULs and surrounding spaces; empty for null.
QString Utf8Field(const char* text);

// The sender from the From addresses as parsed (list, may be null) and the header's value as text
// (for what the parser does not take as an address).
void FillSender(InternetAddressList* list, const char* fromValue, MailMessage& m);

// Encoded body bytes to text: transfer encoding undone, then Unicode by the charset, with clean
// line ends. False for the encodings GMime's own reading handles (uuencode and unknown ones).
bool EncodedText(QByteArrayView encoded, GMimeContentEncoding encoding, const QByteArray& charset,
                 QString* text);

// "Content-Type: text" with no subtype: GMime reads it as application/octet-stream, but mail
// programs that write it mean plain text.
bool IsBareTextValue(const QByteArray& contentType);

// A date GMime read, in local time; invalid for null.
QDateTime ToLocal(GDateTime* when);
// The server's arrival time in local time, standing in for a missing or unreadable Date header.
QDateTime Arrival(const QDateTime& internalDate);

} // namespace MessageFields
