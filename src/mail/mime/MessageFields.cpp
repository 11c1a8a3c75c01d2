/*
 * Field helpers shared by the message decoders: per-thread GMime parser options set to loose
 * compliance with fallback charsets, header strings turned into trimmed QStrings, the sender taken
 * from an address list or from the raw From value, transfer decoding of a part's bytes into text,
 * a test for bare "text" content types, and date conversion to local time.
 */
#include "MessageFields.h"

#include "TextDecode.h"
#include "ThreadCache.h"

namespace MessageFields {
namespace {

// 4 << 20 is 4 MiB; a cached decode buffer whose capacity has grown past this is released after
// use.
constexpr qsizetype kKeptBuffer = 4 << 20;

// Owns one options object, obtained through ThreadCache::Get.
struct ParserOptions {
    ParserOptions() : options(g_mime_parser_options_new()) {
        // Static and null-terminated, as the GMime setter expects; tried in order when a declared
        // charset fails.
        static const char* fallback[] = {"UTF-8", "windows-1252", "ISO-8859-1", nullptr};
        g_mime_parser_options_set_fallback_charsets(options.get(), fallback);
        g_mime_parser_options_set_rfc2047_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_address_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    }
    std::unique_ptr<GMimeParserOptions, OptionsDeleter> options;
};

} // namespace

GMimeParserOptions* Options() {
    return ThreadCache::Get<ParserOptions>().options.get();
}

// A null pointer gives an empty string; NUL characters are removed and the ends trimmed.
QString Utf8Field(const char* text) {
    if (!text)
        return {};
    return TextDecode::Utf8OrWindows1252(QByteArrayView(text), TextDecode::Lines::AsWritten)
        .remove(QChar(0))
        .trimmed();
}

// Takes the first address, or the first member when it is a group; anything else falls back to the
// raw value.
void FillSender(InternetAddressList* list, const char* fromValue, MailMessage& m) {
    InternetAddress* first = nullptr;
    if (list && internet_address_list_length(list) > 0) {
        first = internet_address_list_get_address(list, 0);
        if (INTERNET_ADDRESS_IS_GROUP(first)) {
            InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(first));
            // An empty group leaves first null and takes the fallback branch.
            first = members && internet_address_list_length(members) > 0
                        ? internet_address_list_get_address(members, 0)
                        : nullptr;
        }
    }
    if (first && INTERNET_ADDRESS_IS_MAILBOX(first)) {
        m.fromName = Utf8Field(internet_address_get_name(first));
        m.fromAddress = Utf8Field(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(first)));
        // m.from is written from the whole list, not only the first address.
        const GCharPtr written(internet_address_list_to_string(list, nullptr, FALSE));
        m.from = Utf8Field(written.get());
    } else {
        // Not an address GMime accepts (e.g. "MAILER DAEMON <>"): show what is there, and take the
        // usual "name <address>" apart when that is its shape.
        m.from = Utf8Field(fromValue);
        // lastIndexOf picks the final '<': "MAILER DAEMON <>" gives an empty address and the name
        // "MAILER DAEMON".
        const qsizetype lt = m.from.lastIndexOf(QLatin1Char('<'));
        if (lt >= 0 && m.from.endsWith(QLatin1Char('>'))) {
            m.fromAddress = m.from.mid(lt + 1, m.from.size() - lt - 2).trimmed();
            QString name = m.from.left(lt).trimmed();
            // Surrounding double quotes are stripped, so "\"Support\" <x>" gives the name Support.
            if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
                name = name.mid(1, name.size() - 2);
            m.fromName = name;
        }
    }
}

bool EncodedText(QByteArrayView encoded, GMimeContentEncoding encoding, const QByteArray& charset,
                 QString* text) {
    // Reused from message to message; the few huge ones are not kept.
    QByteArray& decoded = ThreadCache::Get<QByteArray>();
    // Identity encodings convert the bytes directly and leave the cached buffer untouched.
    switch (encoding) {
    case GMIME_CONTENT_ENCODING_DEFAULT:
    case GMIME_CONTENT_ENCODING_7BIT:
    case GMIME_CONTENT_ENCODING_8BIT:
    case GMIME_CONTENT_ENCODING_BINARY:
        *text = TextDecode::CharsetToText(encoded, charset);
        return true;
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
        TextDecode::QuotedPrintable(encoded, decoded);
        break;
    case GMIME_CONTENT_ENCODING_BASE64: {
        GMimeEncoding state;
        g_mime_encoding_init_decode(&state, GMIME_CONTENT_ENCODING_BASE64);
        // Sized by GMime's output estimate plus 4 bytes of slack, then cut to what the step
        // actually wrote.
        decoded.resize(qsizetype(g_mime_encoding_outlen(&state, size_t(encoded.size()))) + 4);
        const size_t n = g_mime_encoding_step(&state, encoded.data(), size_t(encoded.size()), decoded.data());
        decoded.truncate(qsizetype(n));
        break;
    }
    // False lets the caller fall back to GMime's own decoding.
    default:
        return false;
    }
    *text = TextDecode::CharsetToText(decoded, charset);
    if (decoded.capacity() > kKeptBuffer)
        decoded = QByteArray();
    return true;
}

// True for "text", "text;", "text/" and "text/;" in any case; "text/plain" and "textx" give false.
bool IsBareTextValue(const QByteArray& contentType) {
    const QByteArray value = contentType.trimmed().toLower();
    if (!value.startsWith("text"))
        return false;
    const QByteArray rest = value.mid(4).trimmed();
    return rest.isEmpty() || rest.startsWith(';') || rest == "/" || rest.startsWith("/;");
}
// Null gives an invalid QDateTime; the time is kept to whole seconds.
QDateTime ToLocal(GDateTime* when) {
    if (!when)
        return {};
    return QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(when), Qt::LocalTime);
}

// An invalid internal date stays invalid instead of being converted.
QDateTime Arrival(const QDateTime& internalDate) {
    return internalDate.isValid() ? internalDate.toLocalTime() : QDateTime();
}

} // namespace MessageFields
