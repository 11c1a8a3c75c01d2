#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The last steps of decoding a body or a header, each a single pass over bytes that are read in
// place: the transfer encoding undone, then the charset turned straight into the final text. A
// body's text has CR LF for every line end and no NUL characters (they end strings further on); a
// header's keeps its characters as they are.
namespace TextDecode {

enum class Lines {
    CrLf,     // every line end made CR LF, NULs dropped: a body
    AsWritten // every character kept: a header, or text cleaned later
};

// Quoted-printable: "=XX" escapes and soft line breaks ("=" at a line's end) are undone; anything
// else is kept as written, and an escape cut short by the end of the text is dropped. The result is
// written into out, whose memory is reused from call to call.
void QuotedPrintable(QByteArrayView encoded, QByteArray& out);

// Strict UTF-8 to text; a byte order mark at the start is dropped. False, with out untouched, when
// the bytes are not valid UTF-8.
bool Utf8ToText(QByteArrayView bytes, QString* out, Lines lines = Lines::CrLf);

// windows-1252 to text: every byte is some character (the five the code page leaves out stay as
// they are).
QString Windows1252ToText(QByteArrayView bytes, Lines lines = Lines::CrLf);

// What every reading falls back to when a charset is unknown or the bytes are not valid in it:
// UTF-8 when they are valid UTF-8, else windows-1252.
QString Utf8OrWindows1252(QByteArrayView bytes, Lines lines);

// Bytes in a named charset to text: the common charsets in one pass, others through iconv (GMime
// knows the aliases mail uses, e.g. "ks_c_5601-1987"). Mail labelled Latin-1 is read as windows-1252,
// as it is in practice. Falls back as Utf8OrWindows1252 does.
QString CharsetToText(QByteArrayView bytes, const QByteArray& charset, Lines lines = Lines::CrLf);

// Sets GMime up and opens this thread's converters for the common charsets, kept open from then on:
// opening one loads the charset's module and closing the last unloads it again, which costs more
// than decoding a whole message. Open, they serve GMime's own header decoding as well.
void OpenConverters();

} // namespace TextDecode
