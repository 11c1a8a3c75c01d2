#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The last steps of decoding a body, each a single pass over bytes that are read in place: the
// transfer encoding undone, then the charset turned straight into the final text, whose line ends
// are all CR LF and which holds no NUL characters (they end strings further on).
namespace TextDecode {

// Quoted-printable: "=XX" escapes and soft line breaks ("=" at a line's end) are undone; anything
// else is kept as written, and an escape cut short by the end of the text is dropped. The result is
// written into out, whose memory is reused from call to call.
void QuotedPrintable(QByteArrayView encoded, QByteArray& out);

// Strict UTF-8 to text; a byte order mark at the start is dropped. False, with out untouched, when
// the bytes are not valid UTF-8.
bool Utf8ToText(QByteArrayView bytes, QString* out);

// windows-1252 to text: every byte is some character (the five the code page leaves out stay as
// they are).
QString Windows1252ToText(QByteArrayView bytes);

} // namespace TextDecode
