#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// Test messages: real-world ones we did not write, named edge cases built here, and a deterministic
// generator of realistic mail. All messages use CRLF line ends, as they travel over IMAP.
namespace Corpus {

struct Sample {
    QString name;
    QByteArray raw;
};

// The real-world messages of corpus/realworld, in file-name order (LF turned into CRLF).
QList<Sample> RealWorldSamples();
QList<QByteArray> RealWorld();

// Named edge cases (charsets, encoded words, HTML-only, attachment-only, broken input...).
QList<Sample> EdgeCases();
// One sample by name from EdgeCases() or RealWorldSamples() ("msg_07"); empty when unknown.
QByteArray Named(const QString& name);

// Message n (1-based) of an endless, deterministic stream: the same bytes on every call and every
// machine. About 60% multipart/alternative, 15% HTML only, 15% plain text, 10% with a 20-300 KB
// base64 attachment; several charsets and transfer encodings; sizes mostly 2-60 KB.
QByteArray Generated(int n);
QList<QByteArray> GeneratedRange(int first, int last);

// --- building blocks -------------------------------------------------------------------------
using Headers = QList<QPair<QByteArray, QByteArray>>;

// text in a legacy charset via iconv ("ISO-8859-1", "windows-1252", "KOI8-R", "Shift_JIS", ...).
// Characters the charset lacks become '?'.
QByteArray Encode(const QString& text, const char* charset);
// One RFC 2047 encoded word (or several, when long): encoding 'B' or 'Q'.
QByteArray EncodedWord(const QString& text, const char* charset, char encoding);
QByteArray Base64Lines(const QByteArray& data);     // 76-column lines
QByteArray QuotedPrintable(const QByteArray& data); // soft line breaks at 76 columns
// A MIME entity: its Content-* headers and body. cte: "7bit", "8bit", "quoted-printable", "base64".
QByteArray TextPart(const QByteArray& subtype, const QString& text, const char* charset, const char* cte);
QByteArray AttachmentPart(const QByteArray& mimeType, const QString& fileName, const QByteArray& data);
QByteArray Multipart(const QByteArray& subtype, const QList<QByteArray>& parts, const QByteArray& boundary);
// A whole message: top-level headers (in order, values already encoded as wanted) plus an entity.
QByteArray Message(const Headers& headers, const QByteArray& entity);
// RFC 5322 date text, e.g. "Mon, 03 Jan 2022 09:00:00 +0100", at the given UTC offset.
QByteArray DateHeader(const QDateTime& when, int offsetSeconds);

} // namespace Corpus
