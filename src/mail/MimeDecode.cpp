// GLib's headers must come before Qt's (its "signals" field clashes with Qt's keyword macros).
#include <gmime/gmime.h>

#include "HtmlToText.h"
#include "MimeDecode.h"
#include "TextDecode.h"
#include "Windows1252.h"

#include <QList>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// Owners for the GMime/GLib objects we create, so every path frees them.
struct GObjectDeleter {
    void operator()(gpointer p) const {
        if (p)
            g_object_unref(p);
    }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectDeleter>;

// raw's bytes lent to GMime as a byte array, without a copy: the parser only reads them (its parts
// read through to them as well), and they are taken back, not freed, once the stream and the
// message built on it are gone (declare this first).
struct LentBytes {
    explicit LentBytes(const QByteArray& raw)
        : array(g_byte_array_new_take(reinterpret_cast<guint8*>(const_cast<char*>(raw.constData())),
                                      gsize(raw.size()))) {}
    ~LentBytes() {
        gsize len = 0;
        g_byte_array_steal(array, &len);
        g_byte_array_unref(array);
    }
    LentBytes(const LentBytes&) = delete;
    LentBytes& operator=(const LentBytes&) = delete;
    GByteArray* array;
};

struct OptionsDeleter {
    void operator()(GMimeParserOptions* p) const { g_mime_parser_options_free(p); }
};
struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// windows-1252 never fails: every byte is some character.
QString FromWindows1252(const QByteArray& bytes) {
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* o = out.data();
    for (char ch : bytes) {
        const uchar c = uchar(ch);
        *o++ = QChar(c >= 0x80 && c < 0xA0 ? Windows1252C1(c, char16_t(c)) : char16_t(c)); // undefined: as is
    }
    return out;
}

// Strict UTF-8; false when the bytes are not valid UTF-8.
bool FromUtf8(const QByteArray& bytes, QString* out) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    *out = std::move(text);
    return true;
}

QString Fallback(const QByteArray& bytes) {
    QString text;
    if (FromUtf8(bytes, &text))
        return text;
    return FromWindows1252(bytes);
}

// Converters to UTF-8 by charset, opened once and kept: opening one loads the charset's module and
// closing the last unloads it again, which costs more than decoding a whole message. Keeping them
// also keeps the modules loaded for GMime's own header decoding.
class ConverterCache {
public:
    ~ConverterCache() {
        for (auto& [name, cd] : open_)
            if (cd != iconv_t(-1))
                iconv_close(cd);
    }
    // A converter in its initial state, or iconv_t(-1) for an unknown charset. Do not close it.
    iconv_t get(const char* charset) {
        const std::string name = g_mime_charset_iconv_name(charset);
        auto it = open_.find(name);
        if (it == open_.end()) {
            if (open_.size() >= kMaxCached)
                return iconv_t(-1); // hostile mail naming endless charsets: no more
            it = open_.emplace(name, iconv_open("UTF-8", name.c_str())).first;
        }
        if (it->second != iconv_t(-1))
            iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        return it->second;
    }

private:
    static constexpr size_t kMaxCached = 64;
    std::unordered_map<std::string, iconv_t> open_;
};

void EnsureGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// One cache per thread: a converter carries state while it converts, and messages are decoded on
// more than one thread.
ConverterCache& Converters() {
    EnsureGMime();
    thread_local ConverterCache cache;
    thread_local bool warm = false;
    if (!warm) {
        warm = true;
        for (const char* cs :
             {"ISO-8859-1", "windows-1252", "ISO-8859-15", "ISO-8859-2", "windows-1250", "windows-1251",
              "KOI8-R", "Shift_JIS", "ISO-2022-JP", "EUC-JP", "GBK", "Big5", "EUC-KR"})
            cache.get(cs);
    }
    return cache;
}

// Through iconv (GMime knows the aliases mail uses, e.g. "ks_c_5601-1987"). False when the charset
// is unknown or the bytes are not valid in it.
bool FromCharset(const QByteArray& bytes, const char* charset, QString* out) {
    iconv_t cd = Converters().get(charset);
    if (cd == iconv_t(-1))
        return false;
    QByteArray utf8;
    utf8.resize(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    size_t used = 0;
    bool ok = true;
    // Convert, then flush any shift state (ISO-2022-JP and friends); grow the output as needed.
    for (bool flushing = false;;) {
        char* o = utf8.data() + used;
        size_t oLeft = size_t(utf8.size()) - used;
        const size_t rc =
            flushing ? iconv(cd, nullptr, nullptr, &o, &oLeft) : iconv(cd, &in, &inLeft, &o, &oLeft);
        used = size_t(o - utf8.data());
        if (rc == size_t(-1) && errno == E2BIG) {
            utf8.resize(utf8.size() * 2);
            continue;
        }
        if (rc == size_t(-1)) {
            ok = false; // EILSEQ, or a sequence cut at the end
            break;
        }
        if (flushing)
            break;
        flushing = true;
    }
    if (!ok)
        return false;
    utf8.truncate(qsizetype(used));
    *out = QString::fromUtf8(utf8);
    return true;
}

// CR LF for every kind of line end, and no NUL characters (they end strings further on). Text that
// needs none of that, the usual case, is handed back as it is, without a copy.
QString CleanText(QString text) {
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t c = p[i];
        if (c > u'\r')
            continue;
        if (c == u'\r' && i + 1 < n && p[i + 1] == u'\n')
            ++i;
        else if (c == u'\r' || c == u'\n' || c == 0)
            break;
    }
    if (i == n)
        return text;
    // Size of the result: each lone CR or LF grows by one, each NUL goes.
    qsizetype size = i;
    for (qsizetype k = i; k < n; ++k) {
        const char16_t c = p[k];
        if (c > u'\r')
            ++size;
        else if (c == u'\r' && k + 1 < n && p[k + 1] == u'\n')
            size += 2, ++k;
        else if (c == u'\r' || c == u'\n')
            size += 2;
        else if (c != 0)
            ++size;
    }
    QString out(size, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    std::copy(p, p + i, o);
    o += i;
    for (qsizetype k = i; k < n; ++k) {
        const char16_t c = p[k];
        if (c > u'\r') {
            *o++ = c;
        } else if (c == u'\r' || c == u'\n') {
            *o++ = u'\r';
            *o++ = u'\n';
            if (c == u'\r' && k + 1 < n && p[k + 1] == u'\n')
                ++k;
        } else if (c != 0) {
            *o++ = c;
        }
    }
    return out;
}

bool IsUtf8Name(const QByteArray& name) {
    return name.isEmpty() || name == "us-ascii" || name == "ascii" || name == "utf-8" || name == "utf8";
}
bool IsWindows1252Name(const QByteArray& name) {
    // mail labelled Latin-1 is windows-1252 in practice
    return name == "windows-1252" || name == "cp1252" || name == "iso-8859-1" || name == "latin1";
}

QString Utf8OrWindows1252Text(QByteArrayView bytes) {
    QString text;
    if (TextDecode::Utf8ToText(bytes, &text))
        return text;
    return TextDecode::Windows1252ToText(bytes);
}

// A body's bytes in its charset to its final text (clean line ends): the common charsets in one pass
// straight into the text, others through iconv. Falls back as DecodeCharset does.
QString CleanCharsetText(QByteArrayView bytes, const QByteArray& charset) {
    const QByteArray name = charset.trimmed().toLower();
    if (IsUtf8Name(name))
        return Utf8OrWindows1252Text(bytes);
    if (IsWindows1252Name(name))
        return TextDecode::Windows1252ToText(bytes);
    QString text;
    if (FromCharset(bytes.toByteArray(), name.constData(), &text))
        return CleanText(std::move(text));
    return Utf8OrWindows1252Text(bytes);
}

constexpr qsizetype kKeptBuffer = 4 << 20;

QString Utf8Field(const char* text) {
    if (!text)
        return {};
    // GMime hands out UTF-8; be safe if a header slipped through undecoded.
    return Fallback(QByteArray(text)).remove(QChar(0)).trimmed();
}

// GMime joins the payloads of adjacent base64 encoded words of one charset before decoding them
// (so that a character split across words survives), but stops at the first '=' padding, which
// loses the rest of a long subject written as several padded words. Rewrite each such run as one
// word holding all of its bytes; GMime then decodes it whole. Empty when nothing needs rewriting.
QByteArray JoinPaddedBase64Words(const QByteArray& value) {
    struct Word {
        qsizetype begin, end; // [begin, end) in value
        QByteArray charset, payload;
    };
    // Parses "=?charset?B?payload?=" at i.
    auto wordAt = [&value](qsizetype i, Word* w) {
        if (!value.mid(i, 2).startsWith("=?"))
            return false;
        const qsizetype q1 = value.indexOf('?', i + 2);
        if (q1 < 0 || q1 + 3 >= value.size() || value[q1 + 2] != '?' || (value[q1 + 1] | 0x20) != 'b')
            return false;
        const qsizetype q2 = value.indexOf("?=", q1 + 3);
        if (q2 < 0)
            return false;
        const QByteArray charset = value.mid(i + 2, q1 - i - 2), payload = value.mid(q1 + 3, q2 - q1 - 3);
        for (char c : charset + payload)
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '?')
                return false;
        *w = {i, q2 + 2, charset.toLower(), payload};
        return true;
    };
    QByteArray out;
    bool changed = false;
    qsizetype copied = 0;
    for (qsizetype i = value.indexOf("=?"); i >= 0 && i < value.size(); i = value.indexOf("=?", i)) {
        Word first;
        if (!wordAt(i, &first)) {
            i += 2;
            continue;
        }
        QList<Word> run{first};
        for (;;) {
            qsizetype j = run.last().end;
            while (j < value.size() &&
                   (value[j] == ' ' || value[j] == '\t' || value[j] == '\r' || value[j] == '\n'))
                ++j;
            Word next;
            if (!wordAt(j, &next) || next.charset != first.charset)
                break;
            run.append(next);
        }
        bool padded = false;
        for (qsizetype k = 0; k + 1 < run.size(); ++k)
            padded = padded || run[k].payload.contains('=') || run[k].payload.size() % 4 != 0;
        if (padded) {
            QByteArray bytes;
            for (const Word& w : run)
                bytes += QByteArray::fromBase64(w.payload);
            out += value.mid(copied, first.begin - copied);
            out += "=?" + first.charset + "?B?" + bytes.toBase64() + "?=";
            copied = run.last().end;
            changed = true;
        }
        i = run.last().end;
    }
    if (!changed)
        return {};
    return out + value.mid(copied);
}

// The raw value of a header when its encoded words need JoinPaddedBase64Words, else empty.
QByteArray RepairedHeader(GMimeObject* obj, const char* name) {
    GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(obj), name);
    const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
    if (!raw)
        return {};
    const GCharPtr unfolded(g_mime_utils_header_unfold(raw));
    return JoinPaddedBase64Words(QByteArray(unfolded.get()));
}

QDateTime ToLocal(GDateTime* when) {
    if (!when)
        return {};
    return QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(when), Qt::LocalTime);
}

// The encoded bytes of a leaf part where they lie in the raw message: the parser reads a message
// held in memory without copying it, so each part's content is a window on the message's own
// bytes. False when that is not so, and GMime's own reading is used instead.
bool ContentInRaw(GMimeDataWrapper* content, const QByteArray& raw, QByteArrayView* view) {
    GMimeStream* stream = g_mime_data_wrapper_get_stream(content);
    if (!stream || !GMIME_IS_STREAM_MEM(stream))
        return false;
    const GByteArray* array = GMIME_STREAM_MEM(stream)->buffer;
    if (!array || reinterpret_cast<const char*>(array->data) != raw.constData())
        return false;
    const gint64 start = stream->bound_start;
    const gint64 end = stream->bound_end < 0 ? gint64(array->len) : stream->bound_end;
    if (start < 0 || end < start || end > raw.size())
        return false;
    *view = QByteArrayView(raw.constData() + start, qsizetype(end - start));
    return true;
}

// A leaf part's text: transfer encoding undone, then Unicode by its charset, with clean line ends.
QString PartText(GMimePart* part, const QByteArray& raw) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return {};
    const QByteArray charset(g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset"));
    QByteArrayView encoded;
    if (ContentInRaw(content, raw, &encoded)) {
        switch (g_mime_data_wrapper_get_encoding(content)) {
        case GMIME_CONTENT_ENCODING_DEFAULT:
        case GMIME_CONTENT_ENCODING_7BIT:
        case GMIME_CONTENT_ENCODING_8BIT:
        case GMIME_CONTENT_ENCODING_BINARY:
            return CleanCharsetText(encoded, charset);
        case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE: {
            thread_local QByteArray decoded; // reused: most bodies are quoted-printable
            TextDecode::QuotedPrintable(encoded, decoded);
            QString text = CleanCharsetText(decoded, charset);
            if (decoded.capacity() > kKeptBuffer)
                decoded = QByteArray();
            return text;
        }
        default:
            break; // base64 and uuencode: GMime's decoders
        }
    }
    GPtr<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, mem.get());
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    return CleanCharsetText(QByteArrayView(reinterpret_cast<const char*>(array->data), qsizetype(array->len)),
                            charset);
}

// "Content-Type: text" with no subtype: GMime reads it as application/octet-stream, but mail
// programs that write it mean plain text.
bool IsBareText(GMimeObject* obj) {
    const char* raw = g_mime_object_get_header(obj, "Content-Type");
    if (!raw)
        return false;
    const QByteArray value = QByteArray(raw).trimmed().toLower();
    if (!value.startsWith("text"))
        return false;
    const QByteArray rest = value.mid(4).trimmed();
    return rest.isEmpty() || rest.startsWith(';') || rest == "/" || rest.startsWith("/;");
}

struct Bodies {
    GMimePart* plain = nullptr;
    GMimePart* html = nullptr;
};

// First text/plain and first text/html in document order that are not attachments. Forwarded
// messages (message/rfc822) are looked into only when the message has no text of its own.
Bodies FindBodies(GMimeObject* top) {
    Bodies own, forwarded;
    struct Item {
        GMimeObject* object;
        bool inForwarded;
    };
    QList<Item> stack{{top, false}};
    while (!stack.isEmpty() && !(own.plain && own.html)) {
        const Item item = stack.takeLast();
        GMimeObject* obj = item.object;
        if (!obj)
            continue;
        if (GMIME_IS_MULTIPART(obj)) {
            GMimeMultipart* mp = GMIME_MULTIPART(obj);
            for (int i = g_mime_multipart_get_count(mp) - 1; i >= 0; --i)
                stack.append({g_mime_multipart_get_part(mp, i), item.inForwarded});
        } else if (GMIME_IS_MESSAGE_PART(obj)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
            if (inner)
                stack.append({g_mime_message_get_mime_part(inner), true});
        } else if (GMIME_IS_PART(obj)) {
            GMimePart* part = GMIME_PART(obj);
            if (g_mime_part_is_attachment(part))
                continue;
            GMimeContentType* type = g_mime_object_get_content_type(obj);
            Bodies& into = item.inForwarded ? forwarded : own;
            if (!into.plain && (g_mime_content_type_is_type(type, "text", "plain") || IsBareText(obj)))
                into.plain = part;
            else if (!into.html && g_mime_content_type_is_type(type, "text", "html"))
                into.html = part;
        }
    }
    if (!own.plain && !own.html)
        return forwarded;
    return own;
}

void FillSender(GMimeMessage* message, GMimeParserOptions* options, MailMessage& m) {
    InternetAddressList* list = g_mime_message_get_from(message);
    GPtr<InternetAddressList> repaired;
    const QByteArray fixedFrom = RepairedHeader(GMIME_OBJECT(message), "From");
    if (!fixedFrom.isEmpty()) {
        repaired.reset(internet_address_list_parse(options, fixedFrom.constData()));
        if (repaired)
            list = repaired.get();
    }
    InternetAddress* first = nullptr;
    if (list && internet_address_list_length(list) > 0) {
        first = internet_address_list_get_address(list, 0);
        if (INTERNET_ADDRESS_IS_GROUP(first)) {
            InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(first));
            first = members && internet_address_list_length(members) > 0
                        ? internet_address_list_get_address(members, 0)
                        : nullptr;
        }
    }
    if (first && INTERNET_ADDRESS_IS_MAILBOX(first)) {
        m.fromName = Utf8Field(internet_address_get_name(first));
        m.fromAddress = Utf8Field(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(first)));
        const GCharPtr written(internet_address_list_to_string(list, nullptr, FALSE));
        m.from = Utf8Field(written.get());
    } else {
        // Not an address GMime accepts (e.g. "MAILER DAEMON <>"): show what is there, and take the
        // usual "name <address>" apart when that is its shape.
        m.from = Utf8Field(g_mime_object_get_header(GMIME_OBJECT(message), "From"));
        const qsizetype lt = m.from.lastIndexOf(QLatin1Char('<'));
        if (lt >= 0 && m.from.endsWith(QLatin1Char('>'))) {
            m.fromAddress = m.from.mid(lt + 1, m.from.size() - lt - 2).trimmed();
            QString name = m.from.left(lt).trimmed();
            if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
                name = name.mid(1, name.size() - 2);
            m.fromName = name;
        }
    }
}

} // namespace

QString DecodeCharset(const QByteArray& bytes, const QByteArray& charset) {
    const QByteArray name = charset.trimmed().toLower();
    if (IsUtf8Name(name))
        return Fallback(bytes);
    if (IsWindows1252Name(name))
        return FromWindows1252(bytes);
    QString text;
    if (FromCharset(bytes, name.constData(), &text))
        return text;
    return Fallback(bytes);
}

MailMessage DecodeMessage(const QByteArray& raw, const QDateTime& internalDate) {
    MailMessage m;
    // The arrival time only stands in for a missing or unreadable Date header: converted to local
    // time only then (each conversion consults the system's time zone).
    const auto arrival = [&internalDate] {
        return internalDate.isValid() ? internalDate.toLocalTime() : QDateTime();
    };
    if (raw.isEmpty()) {
        m.date = arrival();
        return m;
    }
    Converters(); // GMime set up, and this thread's converters kept open for its header decoding

    std::unique_ptr<GMimeParserOptions, OptionsDeleter> options(g_mime_parser_options_new());
    static const char* fallback[] = {"UTF-8", "windows-1252", "ISO-8859-1", nullptr};
    g_mime_parser_options_set_fallback_charsets(options.get(), fallback);
    g_mime_parser_options_set_rfc2047_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_address_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);

    const LentBytes lent(raw);
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(lent.array));
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.get()), FALSE);
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options.get()));
    if (!message) {
        m.date = arrival();
        m.plainText = CleanText(Fallback(raw));
        return m;
    }

    FillSender(message.get(), options.get(), m);
    const QByteArray fixedSubject = RepairedHeader(GMIME_OBJECT(message.get()), "Subject");
    if (fixedSubject.isEmpty()) {
        m.subject = Utf8Field(g_mime_message_get_subject(message.get()));
    } else {
        const GCharPtr subject(g_mime_utils_header_decode_text(options.get(), fixedSubject.constData()));
        m.subject = Utf8Field(subject.get());
    }
    const QDateTime sent = ToLocal(g_mime_message_get_date(message.get()));
    m.date = sent.isValid() ? sent : arrival();

    GMimeObject* top = g_mime_message_get_mime_part(message.get());
    const Bodies bodies = FindBodies(top);
    if (bodies.html)
        m.htmlText = PartText(bodies.html, raw);
    if (bodies.plain)
        m.plainText = PartText(bodies.plain, raw);
    if (m.plainText.trimmed().isEmpty() && !m.htmlText.isEmpty())
        m.plainText = HtmlToText(m.htmlText);
    // A multipart whose boundary is missing or wrong has no parts; its text is all in the prologue.
    if (!bodies.plain && !bodies.html && top && GMIME_IS_MULTIPART(top) &&
        g_mime_multipart_get_count(GMIME_MULTIPART(top)) == 0) {
        if (const char* prologue = g_mime_multipart_get_prologue(GMIME_MULTIPART(top)))
            m.plainText = CleanText(Fallback(QByteArray(prologue)));
    }
    return m;
}
