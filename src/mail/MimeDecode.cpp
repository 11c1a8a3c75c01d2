// GLib's headers must come before Qt's (its "signals" field clashes with Qt's keyword macros).
#include <gmime/gmime.h>

#include "HtmlToText.h"
#include "MimeDecode.h"
#include "MimeOutline.h"
#include "TextDecode.h"
#include "TextMemory.h"
#include "Windows1252.h"

#include <QList>
#include <QStringDecoder>
#include <QSysInfo>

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
    QString out = TextMemory::Uninitialized(bytes.size());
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

// UTF-16 in the byte order of QString's characters, without a byte order mark.
constexpr const char* kUtf16 = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";

// Converters to UTF-16 by charset, opened once and kept: opening one loads the charset's module and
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
            it = open_.emplace(name, iconv_open(kUtf16, name.c_str())).first;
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

// Through iconv (GMime knows the aliases mail uses, e.g. "ks_c_5601-1987") straight into UTF-16. False
// when the charset is unknown or the bytes are not valid in it.
bool FromCharset(QByteArrayView bytes, const char* charset, QString* out) {
    iconv_t cd = Converters().get(charset);
    if (cd == iconv_t(-1))
        return false;
    // A character per byte is enough but for rare charsets.
    QString text = TextMemory::Uninitialized(bytes.size() + 16);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    size_t used = 0; // bytes of text written
    // Convert, then flush any shift state (ISO-2022-JP and friends); grow the output as needed.
    for (bool flushing = false;;) {
        char* o = reinterpret_cast<char*>(text.data()) + used;
        size_t oLeft = size_t(text.size()) * 2 - used;
        const size_t rc =
            flushing ? iconv(cd, nullptr, nullptr, &o, &oLeft) : iconv(cd, &in, &inLeft, &o, &oLeft);
        used = size_t(o - reinterpret_cast<char*>(text.data()));
        if (rc == size_t(-1) && errno == E2BIG) {
            text.resize(text.size() * 2);
            TextMemory::Ready(text);
            continue;
        }
        if (rc == size_t(-1))
            return false; // EILSEQ, or a sequence cut at the end
        if (flushing)
            break;
        flushing = true;
    }
    text.truncate(qsizetype(used / 2));
    TextMemory::Trim(text);
    *out = std::move(text);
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
    QString out = TextMemory::Uninitialized(size);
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
    if (FromCharset(bytes, name.constData(), &text))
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

// A raw header value unfolded, as GMime does it.
QByteArray Unfolded(const char* raw) {
    const GCharPtr unfolded(g_mime_utils_header_unfold(raw));
    return QByteArray(unfolded.get());
}

// A raw header value rewritten when its encoded words need JoinPaddedBase64Words, else empty.
QByteArray Repaired(const char* raw) {
    return JoinPaddedBase64Words(Unfolded(raw));
}

// The same for a header of obj, found by name.
QByteArray RepairedHeader(GMimeObject* obj, const char* name) {
    GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(obj), name);
    const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
    return raw ? Repaired(raw) : QByteArray();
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

// Encoded body bytes to text: transfer encoding undone, then Unicode by the charset, with clean
// line ends. False for the encodings GMime's own reading handles (uuencode and unknown ones).
bool EncodedText(QByteArrayView encoded, GMimeContentEncoding encoding, const QByteArray& charset,
                 QString* text) {
    // Reused from message to message; the few huge ones are not kept.
    thread_local QByteArray decoded;
    switch (encoding) {
    case GMIME_CONTENT_ENCODING_DEFAULT:
    case GMIME_CONTENT_ENCODING_7BIT:
    case GMIME_CONTENT_ENCODING_8BIT:
    case GMIME_CONTENT_ENCODING_BINARY:
        *text = CleanCharsetText(encoded, charset);
        return true;
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
        TextDecode::QuotedPrintable(encoded, decoded);
        break;
    case GMIME_CONTENT_ENCODING_BASE64: {
        GMimeEncoding state;
        g_mime_encoding_init_decode(&state, GMIME_CONTENT_ENCODING_BASE64);
        decoded.resize(qsizetype(g_mime_encoding_outlen(&state, size_t(encoded.size()))) + 4);
        const size_t n = g_mime_encoding_step(&state, encoded.data(), size_t(encoded.size()), decoded.data());
        decoded.truncate(qsizetype(n));
        break;
    }
    default:
        return false;
    }
    *text = CleanCharsetText(decoded, charset);
    if (decoded.capacity() > kKeptBuffer)
        decoded = QByteArray();
    return true;
}

// A leaf part's text: transfer encoding undone, then Unicode by its charset, with clean line ends.
QString PartText(GMimePart* part, const QByteArray& raw) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return {};
    const QByteArray charset(g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset"));
    QByteArrayView encoded;
    QString text;
    if (ContentInRaw(content, raw, &encoded) &&
        EncodedText(encoded, g_mime_data_wrapper_get_encoding(content), charset, &text))
        return text;
    GPtr<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, mem.get());
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    return CleanCharsetText(QByteArrayView(reinterpret_cast<const char*>(array->data), qsizetype(array->len)),
                            charset);
}

// "Content-Type: text" with no subtype: GMime reads it as application/octet-stream, but mail
// programs that write it mean plain text.
bool IsBareTextValue(const QByteArray& contentType) {
    const QByteArray value = contentType.trimmed().toLower();
    if (!value.startsWith("text"))
        return false;
    const QByteArray rest = value.mid(4).trimmed();
    return rest.isEmpty() || rest.startsWith(';') || rest == "/" || rest.startsWith("/;");
}
bool IsBareText(GMimeObject* obj) {
    const char* raw = g_mime_object_get_header(obj, "Content-Type");
    return raw && IsBareTextValue(QByteArray(raw));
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

// The sender from the From addresses as parsed (list, may be null) and the header's value as text
// (for what the parser does not take as an address).
void FillSender(InternetAddressList* list, const char* fromValue, MailMessage& m) {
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
        m.from = Utf8Field(fromValue);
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

void FillSender(GMimeMessage* message, GMimeParserOptions* options, MailMessage& m) {
    InternetAddressList* list = g_mime_message_get_from(message);
    GPtr<InternetAddressList> repaired;
    const QByteArray fixedFrom = RepairedHeader(GMIME_OBJECT(message), "From");
    if (!fixedFrom.isEmpty()) {
        repaired.reset(internet_address_list_parse(options, fixedFrom.constData()));
        if (repaired)
            list = repaired.get();
    }
    FillSender(list, g_mime_object_get_header(GMIME_OBJECT(message), "From"), m);
}

struct ParserOptions {
    ParserOptions() : options(g_mime_parser_options_new()) {
        static const char* fallback[] = {"UTF-8", "windows-1252", "ISO-8859-1", nullptr};
        g_mime_parser_options_set_fallback_charsets(options.get(), fallback);
        g_mime_parser_options_set_rfc2047_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_address_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    }
    std::unique_ptr<GMimeParserOptions, OptionsDeleter> options;
};

// The options every decoding uses, made once per thread.
GMimeParserOptions* Options() {
    thread_local ParserOptions options;
    return options.options.get();
}

QDateTime Arrival(const QDateTime& internalDate) {
    return internalDate.isValid() ? internalDate.toLocalTime() : QDateTime();
}

// The text of a header value, decoded as the full parser decodes it; null when absent.
QByteArray HeaderText(QByteArrayView raw, bool repair) {
    if (raw.isNull())
        return {};
    const QByteArray unfolded = Unfolded(raw.toByteArray().constData());
    const QByteArray fixed = repair ? JoinPaddedBase64Words(unfolded) : QByteArray();
    const GCharPtr text(
        g_mime_utils_header_decode_text(Options(), (fixed.isEmpty() ? unfolded : fixed).constData()));
    return QByteArray(text ? text.get() : "");
}

// What a Content-Type value tells the outline, read by GMime's own parser. False for the shapes the
// outline leaves to the full parser.
bool ReadMediaType(GMimeParserOptions* options, QByteArrayView view, MimeOutline::MediaType* type) {
    const QByteArray value = view.toByteArray();
    GPtr<GMimeContentType> ct(g_mime_content_type_parse(options, value.constData()));
    if (!ct)
        return false;
    const char* media = g_mime_content_type_get_media_type(ct.get());
    if (media && g_ascii_strcasecmp(media, "message") == 0)
        return false; // forwarded messages: the full parser
    if (!g_mime_content_type_is_type(ct.get(), "multipart", "*")) {
        using Text = MimeOutline::MediaType::Text;
        type->text =
            g_mime_content_type_is_type(ct.get(), "text", "plain") || IsBareTextValue(Unfolded(value))
                ? Text::Plain
            : g_mime_content_type_is_type(ct.get(), "text", "html") ? Text::Html
                                                                    : Text::None;
        type->charset = QByteArray(g_mime_content_type_get_parameter(ct.get(), "charset"));
        return true;
    }
    if (g_mime_content_type_is_type(ct.get(), "multipart", "digest"))
        return false; // its parts default to messages
    const char* boundary = g_mime_content_type_get_parameter(ct.get(), "boundary");
    if (!boundary || !*boundary)
        return false;
    type->multipart = true;
    type->boundary = QByteArray(boundary);
    return true;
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
    if (DecodeMessageQuickly(raw, internalDate, &m))
        return m;
    return DecodeMessageFully(raw, internalDate);
}

bool DecodeMessageQuickly(const QByteArray& raw, const QDateTime& internalDate, MailMessage* out) {
    if (raw.isEmpty())
        return false;
    Converters(); // GMime set up, and this thread's converters kept open for its header decoding
    MailMessage& m = *out;
    GMimeParserOptions* options = Options();
    const auto mediaType = [options](QByteArrayView view, MimeOutline::MediaType* type) {
        return ReadMediaType(options, view, type);
    };
    MimeOutline::Outline outline;
    if (!MimeOutline::Read(raw, mediaType, &outline))
        return false;

    // The first plain text and the first HTML that are not attachments.
    const MimeOutline::Leaf* plain = nullptr;
    const MimeOutline::Leaf* html = nullptr;
    for (const MimeOutline::Leaf& leaf : outline.leaves) {
        using Text = MimeOutline::MediaType::Text;
        const MimeOutline::Leaf** slot = leaf.type.text == Text::Plain  ? &plain
                                         : leaf.type.text == Text::Html ? &html
                                                                        : nullptr;
        if (!slot || *slot)
            continue;
        if (!leaf.headers.disposition.isNull()) {
            GPtr<GMimeContentDisposition> d(g_mime_content_disposition_parse(
                options, leaf.headers.disposition.toByteArray().constData()));
            if (d && g_mime_content_disposition_is_attachment(d.get()))
                continue;
        }
        *slot = &leaf;
        if (plain && html)
            break;
    }
    GPtr<InternetAddressList> from;
    if (!outline.from.isNull()) {
        const QByteArray rawFrom = outline.from.toByteArray();
        const QByteArray fixed = Repaired(rawFrom.constData());
        from.reset(internet_address_list_parse(options, (fixed.isEmpty() ? rawFrom : fixed).constData()));
        // What the address parser refuses, the full parser's message may still read in its own way.
        if (!from || internet_address_list_length(from.get()) == 0 ||
            !INTERNET_ADDRESS_IS_MAILBOX(internet_address_list_get_address(from.get(), 0)))
            return false;
    }

    const auto text = [](const MimeOutline::Leaf* leaf, QString* out) {
        if (!leaf)
            return true;
        GMimeContentEncoding encoding = GMIME_CONTENT_ENCODING_DEFAULT;
        if (!leaf->headers.transferEncoding.isNull())
            encoding = g_mime_content_encoding_from_string(
                Unfolded(leaf->headers.transferEncoding.toByteArray().constData()).constData());
        return EncodedText(leaf->content, encoding, leaf->type.charset, out);
    };
    if (!text(html, &m.htmlText) || !text(plain, &m.plainText))
        return false;

    // The sender's first address must be a mailbox: the header's text is then never needed.
    FillSender(from.get(), nullptr, m);
    const QByteArray subject = HeaderText(outline.subject, true);
    m.subject = Utf8Field(outline.subject.isNull() ? nullptr : subject.constData());
    QDateTime sent;
    if (!outline.date.isNull()) {
        const QByteArray date = HeaderText(outline.date, false);
        GDateTime* when = g_mime_utils_header_decode_date(date.constData());
        sent = ToLocal(when);
        if (when)
            g_date_time_unref(when);
    }
    m.date = sent.isValid() ? sent : Arrival(internalDate);
    if (QStringView(m.plainText).trimmed().isEmpty() && !m.htmlText.isEmpty())
        m.plainText = HtmlToText(m.htmlText);
    return true;
}

MailMessage DecodeMessageFully(const QByteArray& raw, const QDateTime& internalDate) {
    MailMessage m;
    // The arrival time only stands in for a missing or unreadable Date header: converted to local
    // time only then (each conversion consults the system's time zone).
    const auto arrival = [&internalDate] { return Arrival(internalDate); };
    if (raw.isEmpty()) {
        m.date = arrival();
        return m;
    }
    Converters(); // GMime set up, and this thread's converters kept open for its header decoding
    GMimeParserOptions* const options = Options();

    const LentBytes lent(raw);
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(lent.array));
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.get()), FALSE);
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options));
    if (!message) {
        m.date = arrival();
        m.plainText = CleanText(Fallback(raw));
        return m;
    }

    FillSender(message.get(), options, m);
    const QByteArray fixedSubject = RepairedHeader(GMIME_OBJECT(message.get()), "Subject");
    if (fixedSubject.isEmpty()) {
        m.subject = Utf8Field(g_mime_message_get_subject(message.get()));
    } else {
        const GCharPtr subject(g_mime_utils_header_decode_text(options, fixedSubject.constData()));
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
    if (QStringView(m.plainText).trimmed().isEmpty() && !m.htmlText.isEmpty())
        m.plainText = HtmlToText(m.htmlText);
    // A multipart whose boundary is missing or wrong has no parts; its text is all in the prologue.
    if (!bodies.plain && !bodies.html && top && GMIME_IS_MULTIPART(top) &&
        g_mime_multipart_get_count(GMIME_MULTIPART(top)) == 0) {
        if (const char* prologue = g_mime_multipart_get_prologue(GMIME_MULTIPART(top)))
            m.plainText = CleanText(Fallback(QByteArray(prologue)));
    }
    return m;
}
