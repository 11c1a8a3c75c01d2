/*
 * Builds raw mail messages as byte arrays for tests from three sources: real messages read from a
 * corpus folder, a fixed list of named edge cases, and a deterministic generator keyed by an
 * integer. The low-level encoders (Encode, EncodedWord, Base64Lines, QuotedPrintable) feed
 * TextPart, AttachmentPart and Multipart, and Message puts headers in front of the resulting
 * entity. The generator takes every random choice from one Rng seeded from n, so Generated(n)
 * gives the same bytes each time as long as the draws from r keep their order. The edge cases and
 * real-world samples are built once into function-local statics, and Named looks them up by name.
 */
#include "Corpus.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <array>
#include <cerrno>
#include <cmath>
#include <iconv.h>

#ifndef BL_TEST_SUPPORT_DIR
#error "BL_TEST_SUPPORT_DIR must name the folder of the corpus"
#endif

namespace Corpus {

namespace {

// Collapses CR LF to LF first so that the second replace does not double them: "a\r\nb\n" becomes
// "a\nb\n" and then "a\r\nb\r\n". A lone CR is left as it is.
QByteArray Crlf(QByteArray text) {
    text.replace("\r\n", "\n");
    text.replace('\n', "\r\n");
    return text;
}

// Only code units above 0x7e count as non-ASCII, so control characters below 0x20 still pass.
bool IsAscii(const QString& s) {
    for (QChar c : s)
        if (c.unicode() > 0x7e)
            return false;
    return true;
}

// Small, fast, and the same on every platform (unlike std:: distributions).
struct Rng {
    // This is the whole generator state. Each next() advances it by a fixed constant and returns a
    // mixed copy, so the output sequence depends only on the seed.
    quint64 state;
    explicit Rng(quint64 seed) : state(seed) {}
    quint64 next() {
        // The state is advanced before mixing, so even the first output differs from the raw seed;
        // the xor-shift-multiply rounds spread every bit of the counter across the word.
        quint64 z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Reduces the full 64-bit value modulo the span: range(2, 7) takes next() % 6 and adds 2. hi
    // must not be below lo, and equal bounds always give lo.
    int range(int lo, int hi) { return lo + int(next() % quint64(hi - lo + 1)); } // inclusive
    // Divides the top 53 bits by 2^53, which gives a double in [0, 1) that is always exactly
    // representable.
    double unit() { return double(next() >> 11) / double(1ULL << 53); }
    // The list must not be empty, because its size minus one becomes the upper bound of range.
    template <typename T> const T& pick(const QList<T>& list) { return list[range(0, int(list.size()) - 1)]; }
};

struct Language {
    // The charset name is passed to iconv and also written into Content-Type and encoded-word
    // headers.
    const char* charset;
    QStringList words;
    QStringList names;
};

// Splits on single spaces and drops empty pieces, so doubled spaces never produce an empty word.
QStringList Split(const char* utf8) {
    return QString::fromUtf8(utf8).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

const QList<Language>& Languages() {
    // Built on the first call; every later call returns the same list.
    static const QList<Language> langs = [] {
        const char* latin = "the report for this week is ready please review the attached figures before "
                            "our meeting on thursday budget invoice schedule contract delivery team office "
                            "summary draft approval client quarter update planning thanks regards";
        QList<Language> l;
        l.append({"UTF-8",
                  Split(latin) + Split("café Grüße привет 你好 世界 こんにちは Ελλάδα 😀 ✓ → €100 naïve "
                                       "Łódź İstanbul Ærøskøbing"),
                  Split("Jörg_Müller Zoë_Łukasz 王小明 Ana_Peña Ελένη_Παππά Mark_Hill")});
        l.append({"ISO-8859-1",
                  Split(latin) + Split("café naïve façade Müller Straße über Größe crème brûlée niño señor "
                                       "año déjà résumé Zürich ½ £ ©"),
                  Split("François_Lefèvre Jürgen_Müller Inés_Peña Sven_Olsen")});
        l.append({"windows-1252",
                  Split(latin) + Split("“quoted” ‘single’ €40 10–20 wait… Trade™ œuvre Šibenik Žilina "
                                       "naïve déjà"),
                  Split("Zoë_O’Hara Søren_Kjær Renée_Dubois Paul_Smith")});
        l.append({"KOI8-R",
                  Split("привет отчёт встреча бюджет счёт проект график договор команда обновление квартал "
                        "клиент доставка планирование офис итог пожалуйста спасибо Москва завтра 2022"),
                  Split("Иван_Петров Ольга_Смирнова Сергей_Кузнецов")});
        l.append(
            {"Shift_JIS",
             Split("こんにちは 会議 資料 確認 お願いします 日本語 メール 東京 明日 予定 見積書 請求書 担当者 "
                   "よろしく 株式会社 カタカナ テスト 報告 2022年"),
             Split("山田_太郎 佐藤_花子 鈴木_一郎")});
        // Names are written with underscores so that Split keeps each one as a single entry; here
        // they become spaces, so "Ana_Peña" turns into "Ana Peña".
        for (Language& lang : l)
            for (QString& n : lang.names)
                n.replace(QLatin1Char('_'), QLatin1Char(' '));
        return l;
    }();
    return langs;
}

// Weighted: UTF-8 most, then the legacy charsets.
const Language& PickLanguage(Rng& r) {
    // UTF-8 (index 0) fills 8 of the 20 slots and indices 1 to 4 fill 3 each, so UTF-8 is picked
    // 40% of the time and each other charset 15%.
    static const std::array<int, 20> table = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    return Languages()[table[size_t(r.range(0, 19))]];
}

QString Sentence(Rng& r, const QStringList& words, int minWords, int maxWords) {
    const int n = r.range(minWords, maxWords);
    QString s;
    for (int i = 0; i < n; ++i) {
        if (i)
            s += QLatin1Char(' ');
        s += r.pick(words);
    }
    // Upper-cases only the first UTF-16 unit; words from scripts without case stay unchanged.
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    return s;
}

// Paragraphs of sentences until about `bytes` bytes of UTF-8.
QStringList Paragraphs(Rng& r, const QStringList& words, int bytes) {
    QStringList paras;
    int size = 0;
    // Counts each paragraph's UTF-8 bytes plus 2 for the blank-line join, and stops only once the
    // total reaches bytes. The result overshoots by at most one paragraph, and it is empty when
    // bytes is zero or negative.
    while (size < bytes) {
        QString p;
        const int sentences = r.range(2, 7);
        for (int i = 0; i < sentences; ++i)
            p += Sentence(r, words, 5, 16) + QStringLiteral(". ");
        // Drops the space left by the last ". " and keeps the final period.
        p.chop(1);
        size += int(p.toUtf8().size()) + 2;
        paras.append(p);
    }
    return paras;
}

QString HtmlEscape(const QString& s) {
    return s.toHtmlEscaped();
}

// Wraps the paragraphs in a UTF-8 HTML page with escaped text. It uses one Rng draw per paragraph,
// and about one paragraph in ten is preceded by a list holding its first 40 characters, so the
// HTML text differs from the plain part.
QString HtmlFrom(const QStringList& paras, const QString& title, Rng& r) {
    QString h = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") +
                HtmlEscape(title) +
                QStringLiteral("</title>\n<style>p { margin: 0 0 1em 0; } .sig { color: #888; }</style>\n"
                               "</head>\n<body>\n<div class=\"content\">\n");
    for (const QString& p : paras) {
        if (r.range(0, 9) == 0)
            h += QStringLiteral("<!-- tracking block -->\n<ul><li>") + HtmlEscape(p.left(40)) +
                 QStringLiteral("</li><li>Item&nbsp;two &amp; more</li></ul>\n");
        h += QStringLiteral("<p>") + HtmlEscape(p) + QStringLiteral("</p>\n");
    }
    h += QStringLiteral(
        "<p class=\"sig\">--<br>\nSent with care &copy; 2022 <a "
        "href=\"https://example.com/unsubscribe\">unsubscribe</a></p>\n</div>\n</body></html>\n");
    return h;
}

// An empty name gives the bare address and an ASCII name is quoted as it is; any other name
// becomes encoded words in the message's charset. toLatin1 loses nothing here because IsAscii has
// already passed.
QByteArray AddressHeader(const QString& name, const QByteArray& address, const char* charset, char enc) {
    if (name.isEmpty())
        return address;
    if (IsAscii(name))
        return '"' + name.toLatin1() + "\" <" + address + '>';
    return EncodedWord(name, charset, enc) + " <" + address + '>';
}

// The local part keeps only the ASCII letters of the lowercased name, so "Ana Peña" gives
// "anapea". A name with no such letters, such as one written wholly in CJK characters, gets
// "sender" plus n % 97.
QByteArray AsciiAddress(const QString& name, int n) {
    QByteArray local;
    for (QChar c : name.toLower())
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            local += char(c.unicode());
    if (local.isEmpty())
        local = "sender" + QByteArray::number(n % 97);
    return local + "@example.com";
}

} // namespace

// --- building blocks ---------------------------------------------------------------------------

QByteArray Encode(const QString& text, const char* charset) {
    const QByteArray utf8 = text.toUtf8();
    // UTF-8 needs no conversion, and a charset that iconv_open cannot open also falls back to the
    // UTF-8 bytes.
    if (qstricmp(charset, "UTF-8") == 0)
        return utf8;
    // iconv_open takes the target charset first, so this descriptor converts from UTF-8 into
    // charset.
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == iconv_t(-1))
        return utf8;
    QByteArray out;
    out.reserve(utf8.size() * 2);
    // iconv's input pointer is non-const in its signature; the call only moves it forward through
    // the buffer.
    char* in = const_cast<char*>(utf8.constData());
    size_t inLeft = size_t(utf8.size());
    char buf[4096];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        // Converts as much as fits in buf. E2BIG only means buf is full, so the output is appended
        // and the loop calls iconv again.
        const size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, qsizetype(o - buf));
        // On any other error, one '?' is written and the lead byte is skipped along with its
        // continuation bytes (10xxxxxx), so a 4-byte character turns into a single '?'.
        if (rc == size_t(-1) && errno != E2BIG) {
            // Not in this charset (or cut): one '?' for the whole UTF-8 sequence.
            out.append('?');
            do {
                ++in;
                --inLeft;
            } while (inLeft > 0 && (uchar(*in) & 0xC0) == 0x80);
        }
    }
    char* o = buf;
    size_t oLeft = sizeof buf;
    // A null input makes iconv write any sequence a stateful encoding needs to return to its
    // initial state; single-byte charsets write nothing here.
    iconv(cd, nullptr, nullptr, &o, &oLeft); // shift back to the initial state
    out.append(buf, qsizetype(o - buf));
    iconv_close(cd);
    return out;
}

QByteArray EncodedWord(const QString& text, const char* charset, char encoding) {
    // Split on characters, never inside a multi-byte sequence, to keep each word under 75 columns.
    QByteArray result;
    // Collects up to 16 QChars before encoding, so each chunk becomes one encoded word.
    QString chunk;
    // Each flush encodes only the pending chunk, so no multi-byte sequence is split across two
    // words. Flushing an empty chunk adds nothing, which makes the final flush harmless.
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        const QByteArray bytes = Encode(chunk, charset);
        QByteArray word = "=?" + QByteArray(charset) + '?' + encoding + '?';
        // 'B' base64s the whole chunk; any other encoding letter takes the Q path.
        if (encoding == 'B') {
            word += bytes.toBase64();
        } else {
            for (char ch : bytes) {
                const uchar c = uchar(ch);
                // In the Q form a space becomes '_', printable ASCII other than = ? _ " stays as
                // it is, and any other byte becomes =XX in upper-case hex: byte 0xE9 gives "=E9"
                // and a tab gives "=09".
                if (c == ' ')
                    word += '_';
                else if (c > 32 && c < 127 && c != '=' && c != '?' && c != '_' && c != '"')
                    word += char(c);
                else
                    word += '=' + QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
            }
        }
        word += "?=";
        // Each word after the first starts on a folded continuation line, so a 40-QChar name gives
        // three words on three lines.
        if (!result.isEmpty())
            result += "\r\n ";
        result += word;
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        chunk += text[i];
        // A high surrogate pulls in the next unit so that a character outside the BMP is never
        // split; with it, a chunk can reach 17 units before it is flushed.
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            chunk += text[++i];
        if (chunk.size() >= 16)
            flush();
    }
    flush();
    return result;
}

// Every output line holds at most 76 base64 characters and ends with CR LF, the last one included;
// empty data gives empty output. 300 bytes give 400 characters: five full lines and one line of
// 20.
QByteArray Base64Lines(const QByteArray& data) {
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

// Keeps each CR LF pair as a hard line break and adds soft breaks so that no line passes 75
// columns. A bare LF or a lone CR is escaped as =0A or =0D.
QByteArray QuotedPrintable(const QByteArray& data) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(data.size() * 3 / 2 + 16);
    int col = 0;
    const qsizetype size = data.size();
    for (qsizetype i = 0; i < size; ++i) {
        const uchar c = uchar(data[i]);
        if (c == '\r' && i + 1 < size && data[i + 1] == '\n') {
            out += "\r\n";
            ++i;
            col = 0;
            continue;
        }
        // A space or tab just before CR or before the end of the data is escaped (=20, =09),
        // because quoted-printable does not preserve trailing whitespace.
        const bool lineEnd = i + 1 == size || data[i + 1] == '\r';
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lineEnd);
        const int width = literal ? 1 : 3;
        // The soft break goes before any unit that would pass column 75, so an =XX escape is never
        // split: at column 73 it moves to the next line, since 73 + 3 > 75.
        if (col + width > 75) {
            out += "=\r\n";
            col = 0;
        }
        if (literal) {
            out += char(c);
        } else {
            out += '=';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        col += width;
    }
    return out;
}

QByteArray TextPart(const QByteArray& subtype, const QString& text, const char* charset, const char* cte) {
    // Line endings are normalised to CR LF before encoding, so QuotedPrintable sees hard breaks
    // and base64 carries CR LF.
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray bytes = Encode(t, charset);
    QByteArray body;
    const QByteArray enc(cte);
    // Any cte other than base64 or quoted-printable passes the bytes through unencoded with a
    // final CR LF added if missing; the cte text is still copied into the header unchanged.
    if (enc == "base64")
        body = Base64Lines(bytes);
    else if (enc == "quoted-printable")
        body = QuotedPrintable(bytes);
    else
        body = bytes.endsWith("\r\n") ? bytes : bytes + "\r\n";
    return "Content-Type: text/" + subtype + "; charset=\"" + charset +
           "\"\r\nContent-Transfer-Encoding: " + enc + "\r\n\r\n" + body;
}

QByteArray AttachmentPart(const QByteArray& mimeType, const QString& fileName, const QByteArray& data) {
    // A non-ASCII file name becomes UTF-8 base64 encoded words inside the quotes; the body is
    // always in base64 lines.
    const QByteArray name = IsAscii(fileName) ? fileName.toLatin1() : EncodedWord(fileName, "UTF-8", 'B');
    return "Content-Type: " + mimeType + "; name=\"" + name +
           "\"\r\nContent-Disposition: attachment; filename=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(data);
}

QByteArray Multipart(const QByteArray& subtype, const QList<QByteArray>& parts, const QByteArray& boundary) {
    // Each part must already be a full entity with its own headers and blank line. Under MIME
    // rules the CR LF before each delimiter belongs to the delimiter, so a part's own trailing CR
    // LF stays in its content.
    QByteArray out = "Content-Type: multipart/" + subtype + "; boundary=\"" + boundary +
                     "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n";
    for (const QByteArray& p : parts)
        out += "\r\n--" + boundary + "\r\n" + p;
    // The closing delimiter ends with "--" after the boundary.
    out += "\r\n--" + boundary + "--\r\n";
    return out;
}

QByteArray Message(const Headers& headers, const QByteArray& entity) {
    QByteArray out;
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    // MIME-Version: 1.0 is added only when no header has that name in any letter case and the
    // entity starts with a Content- header, so headers-only or raw samples get none.
    bool mime = false;
    for (const auto& h : headers)
        mime = mime || h.first.compare("MIME-Version", Qt::CaseInsensitive) == 0;
    if (!mime && entity.startsWith("Content-"))
        out += "MIME-Version: 1.0\r\n";
    return out + entity;
}

// Shifts the UTC instant by the offset and prints that wall-clock time with a ±HHMM suffix: 19800
// gives 330 minutes and "+0530", and -18000 gives "-0500". dayOfWeek is 1 for Monday, which
// matches days[0].
QByteArray DateHeader(const QDateTime& when, int offsetSeconds) {
    static const char* days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime local = when.toUTC().addSecs(offsetSeconds);
    const QDate d = local.date();
    const QTime t = local.time();
    const int off = std::abs(offsetSeconds) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", days[d.dayOfWeek() - 1],
                  d.day(), months[d.month() - 1], d.year(), t.hour(), t.minute(), t.second(),
                  offsetSeconds < 0 ? '-' : '+', off / 60, off % 60);
    return QByteArray(text);
}

// --- real-world messages ---------------------------------------------------------------------

QList<Sample> RealWorldSamples() {
    // Reads every file matching msg_*.txt once, in name order, normalised with Crlf and named
    // without ".txt". Files that fail to open are skipped, and a missing folder gives an empty
    // list.
    static const QList<Sample> samples = [] {
        QList<Sample> out;
        QDir dir(QStringLiteral(BL_TEST_SUPPORT_DIR "/corpus/realworld"));
        const QStringList files = dir.entryList({QStringLiteral("msg_*.txt")}, QDir::Files, QDir::Name);
        for (const QString& f : files) {
            QFile file(dir.filePath(f));
            if (file.open(QIODevice::ReadOnly))
                out.append({f.chopped(4), Crlf(file.readAll())});
        }
        return out;
    }();
    return samples;
}

QList<QByteArray> RealWorld() {
    // The same messages in the same order, without their names.
    QList<QByteArray> out;
    for (const Sample& s : RealWorldSamples())
        out.append(s.raw);
    return out;
}

// --- named edge cases ------------------------------------------------------------------------

QList<Sample> EdgeCases() {
    // Built once. Each entry pairs a name with raw bytes, covering charsets, transfer encodings,
    // MIME structure, header forms and malformed input.
    static const QList<Sample> samples = [] {
        const QByteArray date = "Mon, 03 Jan 2022 09:00:00 +0100";
        // The headers shared by most cases, all with the same Date; the Message-ID is derived from
        // the subject's hash.
        auto basic = [&](const QByteArray& from, const QByteArray& subject) {
            return Headers{{"From", from},
                           {"To", "demo@example.com"},
                           {"Subject", subject},
                           {"Date", date},
                           {"Message-ID", "<" + QByteArray::number(qHash(subject)) + "@example.com>"}};
        };
        // HTML with a head title, style, script, a comment, named and numeric entities, a list, a
        // line break and a table.
        const QString html = QStringLiteral(
            "<html><head><title>Head title</title><style>body { color: red; }</style>"
            "<script>var hidden = 'script text';</script></head>\n<body>"
            "<h1>Weekly&nbsp;news</h1><!-- a comment <p>not shown</p> -->"
            "<p>Fish &amp; chips cost &euro;5 &lt;today&gt;.</p><div>Caf&eacute; &#233;t&#xE9; &#8364;</div>"
            "<ul><li>first</li><li>second</li></ul>line<br>break"
            "<table><tr><td>cell one</td><td>cell two</td></tr></table></body></html>\n");
        QList<Sample> s;
        s.append(
            {QStringLiteral("utf8-8bit"),
             Message(basic(EncodedWord(QStringLiteral("Jörg Müller"), "UTF-8", 'B') + " <jm@example.com>",
                           EncodedWord(QStringLiteral("Grüße aus Köln – 東京 😀"), "UTF-8", 'B')),
                     TextPart("plain", QStringLiteral("Grüße, привет, 你好, 😀\nZweite Zeile.\n"), "UTF-8",
                              "8bit"))});
        s.append({QStringLiteral("latin1-qp"),
                  Message(basic(EncodedWord(QStringLiteral("François Lefèvre"), "ISO-8859-1", 'Q') +
                                    " <fl@example.fr>",
                                EncodedWord(QStringLiteral("Café au lait à Zürich"), "ISO-8859-1", 'Q')),
                          TextPart("plain", QStringLiteral("Voilà le résumé: naïve façade, Größe ½ £.\n"),
                                   "ISO-8859-1", "quoted-printable"))});
        s.append({QStringLiteral("cp1252-qp"),
                  Message(basic("\"Paul Smith\" <paul@example.co.uk>",
                                EncodedWord(QStringLiteral("“Quoted” price €40–50…"), "windows-1252", 'Q')),
                          TextPart("plain", QStringLiteral("It’s “only” €40–50… Trade™\n"), "windows-1252",
                                   "quoted-printable"))});
        s.append(
            {QStringLiteral("koi8r-base64"),
             Message(basic(EncodedWord(QStringLiteral("Иван Петров"), "KOI8-R", 'B') + " <ivan@example.ru>",
                           EncodedWord(QStringLiteral("Привет, отчёт"), "KOI8-R", 'B')),
                     TextPart("plain", QStringLiteral("Привет! Отчёт за квартал готов.\n"), "KOI8-R",
                              "base64"))});
        s.append({QStringLiteral("sjis-base64"),
                  Message(basic(EncodedWord(QStringLiteral("山田 太郎"), "Shift_JIS", 'B') +
                                    " <yamada@example.jp>",
                                EncodedWord(QStringLiteral("会議の資料"), "Shift_JIS", 'B')),
                          TextPart("plain", QStringLiteral("こんにちは、明日の会議の資料です。\n"),
                                   "Shift_JIS", "base64"))});
        s.append({QStringLiteral("alternative"),
                  Message(basic("Newsletter <news@example.com>", "Text and HTML"),
                          Multipart("alternative",
                                    {TextPart("plain", QStringLiteral("Plain version: café.\n"), "UTF-8",
                                              "quoted-printable"),
                                     TextPart("html", QStringLiteral("<p>HTML version: <b>café</b>.</p>\n"),
                                              "UTF-8", "quoted-printable")},
                                    "alt-boundary-1"))});
        s.append({QStringLiteral("html-only"), Message(basic("Shop <shop@example.com>", "HTML only"),
                                                       TextPart("html", html, "UTF-8", "base64"))});
        s.append({QStringLiteral("attachment-only"),
                  Message(basic("Scanner <scanner@example.com>", "Scanned document"),
                          Multipart("mixed",
                                    {AttachmentPart("application/pdf", QStringLiteral("scan.pdf"),
                                                    QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n"))},
                                    "mixed-boundary-1"))});
        s.append(
            {QStringLiteral("text-and-attachment"),
             Message(
                 basic("Colleague <colleague@example.com>", "Notes attached"),
                 Multipart("mixed",
                           {Multipart("alternative",
                                      {TextPart("plain", QStringLiteral("See the notes.\n"), "UTF-8", "7bit"),
                                       TextPart("html", QStringLiteral("<p>See the <i>notes</i>.</p>"),
                                                "UTF-8", "7bit")},
                                      "inner-alt"),
                            "Content-Type: text/plain; charset=us-ascii; name=\"notes.txt\"\r\n"
                            "Content-Disposition: attachment; filename=\"notes.txt\"\r\n\r\n"
                            "ATTACHED NOTES, NOT THE BODY\r\n",
                            AttachmentPart("image/png", QStringLiteral("pic.png"), QByteArray(300, '\x89'))},
                           "outer-mixed"))});
        s.append(
            {QStringLiteral("forwarded-rfc822"),
             Message(basic("Forwarder <fw@example.com>", "Fwd: original"),
                     Multipart("mixed",
                               {TextPart("plain", QStringLiteral("Forwarding this one.\n"), "UTF-8", "7bit"),
                                "Content-Type: message/rfc822\r\n\r\nFrom: Original <orig@example.com>\r\n"
                                "Subject: original\r\n\r\nINNER BODY\r\n"},
                               "fwd-boundary"))});
        // Raw UTF-8 bytes in the headers, with no encoded words.
        s.append({QStringLiteral("headers-8bit-utf8"),
                  Message({{"From", QStringLiteral("Jörg Müller <jm@example.com>").toUtf8()},
                           {"Subject", QStringLiteral("Ärger mit Umlauten ✓").toUtf8()},
                           {"Date", date}},
                          "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
                              QStringLiteral("Body with ü.\r\n").toUtf8())});
        // Latin-1 bytes in the headers, while the body declares no charset.
        s.append({QStringLiteral("headers-8bit-latin1"),
                  Message({{"From", Encode(QStringLiteral("Renée Dubois <renee@example.fr>"), "ISO-8859-1")},
                           {"Subject", Encode(QStringLiteral("Café crème"), "ISO-8859-1")},
                           {"Date", date}},
                          "Content-Type: text/plain\r\n\r\nPlain ASCII body.\r\n")});
        // An unknown charset in both the encoded word and the body declaration, with Latin-1 bytes
        // in the body.
        s.append(
            {QStringLiteral("bad-charset"),
             Message({{"From", "Odd <odd@example.com>"},
                      {"Subject", "=?x-no-such-charset?Q?Caf=E9?= ok"},
                      {"Date", date}},
                     "Content-Type: text/plain; charset=\"x-no-such-charset\"\r\nContent-Transfer-Encoding: "
                     "8bit\r\n\r\n" +
                         Encode(QStringLiteral("Déjà vu, naïve.\r\n"), "ISO-8859-1"))});
        // The body is declared utf-8 but holds Latin-1 bytes.
        s.append(
            {QStringLiteral("invalid-utf8"),
             Message({{"From", "Liar <liar@example.com>"}, {"Subject", "Declared UTF-8"}, {"Date", date}},
                     "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
                         Encode(QStringLiteral("Café crème brûlée.\r\n"), "ISO-8859-1"))});
        {
            QByteArray cut = Message(
                basic("Cut <cut@example.com>", "Truncated multipart"),
                Multipart("alternative",
                          {TextPart("plain", QStringLiteral("The text part is whole.\n"), "UTF-8", "7bit"),
                           TextPart("html", QStringLiteral("<p>The html part is cut off in the mid"), "UTF-8",
                                    "quoted-printable")},
                          "cut-boundary"));
            // Cuts the message right after the last "mid", which drops the rest of the html part
            // and the closing delimiter.
            cut.truncate(cut.lastIndexOf("mid") + 3);
            s.append({QStringLiteral("truncated-multipart"), cut});
        }
        // This and the following cases cover the Date header (absent, unparsable, or +0900) and
        // the From header (no display name, angle brackets only, a comma inside a quoted name, or
        // absent).
        s.append({QStringLiteral("no-date"), Message({{"From", "\"No Date\" <nodate@example.com>"},
                                                      {"Subject", "Message without a date"}},
                                                     "Content-Type: text/plain\r\n\r\nNo date here.\r\n")});
        s.append({QStringLiteral("bad-date"), Message({{"From", "\"Bad Date\" <baddate@example.com>"},
                                                       {"Subject", "Unparsable date"},
                                                       {"Date", "sometime next week, probably"}},
                                                      "Content-Type: text/plain\r\n\r\nBad date.\r\n")});
        s.append(
            {QStringLiteral("date-offset"), Message({{"From", "Tokyo <tokyo@example.jp>"},
                                                     {"Subject", "Far east"},
                                                     {"Date", "Mon, 03 Jan 2022 17:00:00 +0900"}},
                                                    "Content-Type: text/plain\r\n\r\nOffset date.\r\n")});
        s.append({QStringLiteral("no-display-name"),
                  Message({{"From", "bare@example.com"}, {"Subject", "Bare address"}, {"Date", date}},
                          "Content-Type: text/plain\r\n\r\nNo name.\r\n")});
        s.append({QStringLiteral("angle-only"),
                  Message({{"From", "<angle@example.com>"}, {"Subject", "Angle address"}, {"Date", date}},
                          "Content-Type: text/plain\r\n\r\nAngle only.\r\n")});
        s.append(
            {QStringLiteral("quoted-name-comma"),
             Message({{"From", "\"Doe, John\" <john.doe@example.com>"}, {"Subject", "Comma"}, {"Date", date}},
                     "Content-Type: text/plain\r\n\r\nComma in the name.\r\n")});
        s.append({QStringLiteral("no-from"), Message({{"Subject", "Nobody sent this"}, {"Date", date}},
                                                     "Content-Type: text/plain\r\n\r\nNo sender.\r\n")});
        // Two encoded words separated only by folding whitespace, followed by plain text on a
        // tab-folded line.
        s.append({QStringLiteral("folded-encoded-subject"),
                  Message({{"From", "Folder <folder@example.com>"},
                           {"Subject", "=?UTF-8?Q?Encoded_words_?=\r\n =?UTF-8?Q?join_without_spaces?= and "
                                       "plain\r\n\ttext"},
                           {"Date", date}},
                          "Content-Type: text/plain\r\n\r\nFolded.\r\n")});
        {
            // Long headers split into several padded base64 words, one character even split across two.
            auto b = [](const QByteArray& bytes) { return "=?UTF-8?B?" + bytes.toBase64() + "?="; };
            s.append({QStringLiteral("split-encoded-words"),
                      Message({{"From", b(QStringLiteral("Zoë ").toUtf8()) + " " +
                                            b(QStringLiteral("Łukasz").toUtf8()) + " <zl@example.com>"},
                               {"Subject", b(QStringLiteral("Grüße aus ").toUtf8()) + "\r\n " + b("K") + " " +
                                               b("\xc3") + " " + b("\xb6ln")},
                               {"Date", date}},
                              "Content-Type: text/plain\r\n\r\nSplit words.\r\n")});
        }
        // Explicit lengths keep the embedded NUL bytes: "NUL\0inside" is 10 bytes and the body
        // literal is 42.
        s.append({QStringLiteral("nul-bytes"),
                  Message({{"From", "Nul <nul@example.com>"},
                           {"Subject", QByteArray("NUL\0inside", 10)},
                           {"Date", date}},
                          QByteArray("Content-Type: text/plain\r\n\r\nbefore\0after\r\n", 42))});
        // Invalid base64 and quoted-printable in both the encoded-word subject and the part
        // bodies.
        s.append({QStringLiteral("broken-encodings"),
                  Message(basic("Broken <broken@example.com>", "=?UTF-8?B?not*base64!?= =?UTF-8?Q?bad=ZZq?="),
                          Multipart("mixed",
                                    {"Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: "
                                     "base64\r\n\r\nSGVsbG8g!!d29y*bGQ=\r\n",
                                     "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: "
                                     "quoted-printable\r\n\r\n<p>bad =ZZ and =4 end=\r\n"},
                                    "broken-b"))});
        s.append({QStringLiteral("multipart-no-boundary"),
                  Message(basic("NoBound <nob@example.com>", "Multipart without boundary"),
                          "Content-Type: multipart/mixed\r\n\r\nJust some text in a multipart.\r\n")});
        {
            // Deep nesting must neither recurse without bound nor take long.
            QByteArray deep = TextPart("plain", QStringLiteral("deep inside\n"), "UTF-8", "7bit");
            // Each pass wraps the previous entity in one more multipart/mixed with its own
            // boundary, which gives 300 levels around the text part.
            for (int i = 0; i < 300; ++i)
                deep = Multipart("mixed", {deep}, "deep" + QByteArray::number(i));
            s.append(
                {QStringLiteral("deep-nesting"), Message(basic("Deep <deep@example.com>", "Deep"), deep)});
        }
        // Headers with no blank line and no body.
        s.append({QStringLiteral("headers-only"), "From: head@example.com\r\nSubject: only headers\r\n"});
        s.append({QStringLiteral("empty"), QByteArray()});
        {
            // The fixed seed makes the 4096 noise bytes the same on every run.
            Rng r(42);
            QByteArray noise;
            for (int i = 0; i < 4096; ++i)
                noise += char(r.next() & 0xff);
            s.append({QStringLiteral("binary-noise"), noise});
        }
        return s;
    }();
    return samples;
}

QByteArray Named(const QString& name) {
    // Edge cases are searched first, so an edge-case name hides a real-world sample with the same
    // name. An unknown name returns an empty array, which is the same value as the "empty" case.
    for (const Sample& s : EdgeCases())
        if (s.name == name)
            return s.raw;
    for (const Sample& s : RealWorldSamples())
        if (s.name == name)
            return s.raw;
    return {};
}

// --- the generator -----------------------------------------------------------------------------

QByteArray Generated(int n) {
    // The multiplier is odd, so distinct n give distinct seeds. Every later choice draws from r,
    // so adding, removing or reordering a draw changes the messages it produces.
    Rng r(0xB7AC4E100ULL ^ (quint64(n) * 0x2545F4914F6CDD1DULL));
    // 60% alternative, 15% html only, 15% plain and 10% with an attachment.
    const int kind = r.range(0, 99); // <60 alternative, <75 html only, <90 plain, else attachment
    const Language& lang = PickLanguage(r);
    const char* cs = lang.charset;
    // B or Q with equal odds; this applies only to the encoded words in From and Subject.
    const char enc = r.range(0, 1) ? 'B' : 'Q';

    // A tenth of the senders give no display name.
    const QString name = r.range(0, 9) == 0 ? QString() : r.pick(lang.names);
    const QByteArray address = AsciiAddress(name.isEmpty() ? QStringLiteral("noreply") : name, n);
    // The " #n" suffix keeps subjects distinct across n.
    const QString subject = Sentence(r, lang.words, 3, 8) + QStringLiteral(" #") + QString::number(n);
    // Each n starts 30 minutes after n - 1, plus up to 1700 s of jitter, so dates rise strictly
    // with n: n = 2 falls between 09:00 and 09:28:20 UTC.
    const QDateTime when =
        QDateTime(QDate(2022, 1, 3), QTime(8, 0), Qt::UTC).addSecs(qint64(n) * 1800 + r.range(0, 1700));
    static const int offsets[] = {0, 3600, -18000, 19800, 32400, -25200};
    // The Date header uses one of six zone offsets, while the Received stamp stays in UTC.
    const int offset = offsets[r.range(0, 5)];

    Headers headers{{"Return-Path", "<" + address + ">"},
                    {"Received", "from mail.example.com (mail.example.com [192.0.2.25]) by mx.example.net; " +
                                     DateHeader(when, 0)},
                    {"From", AddressHeader(name, address, cs, enc)},
                    {"To", "Demo User <demo@example.com>"},
                    {"Subject", IsAscii(subject) ? subject.toLatin1() : EncodedWord(subject, cs, enc)},
                    {"Date", DateHeader(when, offset)},
                    {"Message-ID", "<gen-" + QByteArray::number(n) + "." +
                                       QByteArray::number(r.next() % 100000) + "@example.com>"}};

    // Body size: log-uniform between about 1 and 25 KB of text, so whole messages are mostly 2-60 KB.
    const int textBytes = int(1000 * std::pow(25.0, r.unit()));
    // unit() lies in [0, 1), so 25^u runs from 1 to just under 25 and textBytes lies in [1000,
    // 25000); u = 0.5 gives 5000.
    const QStringList paras = Paragraphs(r, lang.words, textBytes);
    // The signature separator "-- " keeps its trailing space.
    QString text = QStringLiteral("Hello,\n\n") + paras.join(QStringLiteral("\n\n")) +
                   QStringLiteral("\n\n-- \n") +
                   (name.isEmpty() ? QStringLiteral("Automated sender") : name) + QLatin1Char('\n');

    // Transfer encodings the charset tolerates: 8bit text must not be cut by the 998-byte line limit.
    auto cte = [&](bool html) -> const char* {
        // The draw happens before the charset check, so each call uses one value even for
        // Shift_JIS. Shift_JIS always gets base64 and HTML always quoted-printable; plain text
        // gets base64 when pick is 1, one time in three, and quoted-printable otherwise.
        const int pick = r.range(0, 2);
        if (qstrcmp(cs, "Shift_JIS") == 0)
            return "base64";
        if (html || pick == 0)
            return "quoted-printable";
        return pick == 1 ? "base64" : "quoted-printable";
    };
    QByteArray entity;
    if (kind < 60) {
        entity = Multipart("alternative",
                           {TextPart("plain", text, cs, cte(false)),
                            TextPart("html", HtmlFrom(paras, subject, r), cs, cte(true))},
                           "alt-" + QByteArray::number(n) + "-" + QByteArray::number(r.next() % 1000000));
    } else if (kind < 75) {
        entity = TextPart("html", HtmlFrom(paras, subject, r), cs, cte(true));
    } else if (kind < 90) {
        entity = TextPart("plain", text, cs, cte(false));
    } else {
        QByteArray data;
        // 20 KB times 15^u gives a size in [20480, 307200) bytes.
        const int size = int(20 * 1024 * std::pow(15.0, r.unit())); // 20-300 KB, log-uniform
        data.reserve(size);
        // Appends 8 bytes per draw and then truncates to size; the byte order within each draw
        // follows the host.
        while (data.size() < size) {
            const quint64 v = r.next();
            data.append(reinterpret_cast<const char*>(&v), 8);
        }
        data.truncate(size);
        static const char* types[][2] = {{"application/pdf", "report"},
                                         {"image/jpeg", "photo"},
                                         {"application/zip", "archive"},
                                         {"application/octet-stream", "data"}};
        // The file name joins the stem, n and up to four letters of the subtype: "image/jpeg" with
        // n = 7 gives "photo-7.jpeg", and octet-stream gives "data-7.octe".
        const auto& t = types[r.range(0, 3)];
        const QString file = QString::fromLatin1(t[1]) + QLatin1Char('-') + QString::number(n) +
                             QLatin1Char('.') +
                             QString::fromLatin1(QByteArray(t[0]).split('/').last().left(4));
        // Half of the attachment messages carry an alternative body and the rest plain text. The
        // inner boundary has no random suffix, but it still differs from the outer "mix-n".
        QByteArray body = r.range(0, 1)
                              ? Multipart("alternative",
                                          {TextPart("plain", text, cs, cte(false)),
                                           TextPart("html", HtmlFrom(paras, subject, r), cs, cte(true))},
                                          "alt-" + QByteArray::number(n))
                              : TextPart("plain", text, cs, cte(false));
        entity = Multipart("mixed", {body, AttachmentPart(t[0], file, data)}, "mix-" + QByteArray::number(n));
    }
    return Message(headers, entity);
}

QList<QByteArray> GeneratedRange(int first, int last) {
    // Both ends are included; first > last gives an empty list.
    QList<QByteArray> out;
    for (int n = first; n <= last; ++n)
        out.append(Generated(n));
    return out;
}

} // namespace Corpus
