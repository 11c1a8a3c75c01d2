/*
 * Prepares arguments for commands sent to the server: a test of whether bytes can travel as a
 * quoted string, the quoting itself, and the conversion of mailbox names to and from modified
 * UTF-7.
 */
#include "ImapArguments.h"

namespace Imap {

// Only printable ASCII passes, so a control byte or any byte from 0x80 up, such as the UTF-8 of an
// accented letter, calls for a literal.
bool fitsQuoted(const QByteArray& text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

// Only the double quote and the backslash get a backslash put before them, so the text must
// already pass fitsQuoted.
QByteArray quoted(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size() + 2);
    out.append('"');
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out.append('\\');
        out.append(c);
    }
    out.append('"');
    return out;
}

// Printable ASCII is copied, with '&' becoming "&-", and each run of other characters is encoded
// as a whole: "Entwürfe" gives "Entw&APw-rfe", since U+00FC is the bytes 00 FC and those are "APw"
// in base64.
QByteArray encodeMailboxName(const QString& name) {
    QByteArray out;
    qsizetype i = 0;
    while (i < name.size()) {
        const char16_t c = name[i].unicode();
        if (c >= 0x20 && c <= 0x7e) {
            out.append(char(c));
            if (c == '&')
                out.append('-');
            ++i;
            continue;
        }
        // A run of other characters: their UTF-16 in base64 with ',' for '/', between & and -.
        QByteArray utf16;
        while (i < name.size() && !(name[i].unicode() >= 0x20 && name[i].unicode() <= 0x7e)) {
            const char16_t u = name[i].unicode();
            utf16.append(char(u >> 8));
            utf16.append(char(u & 0xff));
            ++i;
        }
        QByteArray b64 = utf16.toBase64(QByteArray::OmitTrailingEquals);
        b64.replace('/', ',');
        out.append('&');
        out.append(b64);
        out.append('-');
    }
    return out;
}

QString decodeMailboxName(const QByteArray& name) {
    QString out;
    qsizetype i = 0;
    while (i < name.size()) {
        const char c = name[i];
        if (c != '&') {
            out.append(QLatin1Char(c));
            ++i;
            continue;
        }
        // An empty run "&-" stands for '&'. A '&' that is never closed keeps the rest as Latin-1,
        // and an odd last byte of a run is dropped.
        const qsizetype end = name.indexOf('-', i + 1);
        if (end < 0) { // not well formed: keep the rest as it is
            out.append(QString::fromLatin1(name.mid(i)));
            break;
        }
        if (end == i + 1) {
            out.append(QLatin1Char('&'));
        } else {
            QByteArray b64 = name.mid(i + 1, end - i - 1);
            b64.replace(',', '/');
            const QByteArray utf16 = QByteArray::fromBase64(b64);
            for (qsizetype k = 0; k + 1 < utf16.size(); k += 2)
                out.append(QChar(char16_t((uchar(utf16[k]) << 8) | uchar(utf16[k + 1]))));
        }
        i = end + 1;
    }
    return out;
}

} // namespace Imap
