#include "EncodedWordRepair.h"
#include "GMimeOwners.h"
#include "HtmlToText.h"
#include "MessageFields.h"
#include "MimeDecode.h"
#include "TextDecode.h"

#include <QList>

// The full decoder: GMime's parser builds the message's object tree, for every shape of mail.
using namespace MessageFields;

namespace {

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
    QString text;
    if (ContentInRaw(content, raw, &encoded) &&
        EncodedText(encoded, g_mime_data_wrapper_get_encoding(content), charset, &text))
        return text;
    GPtr<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, mem.get());
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    return TextDecode::CharsetToText(
        QByteArrayView(reinterpret_cast<const char*>(array->data), qsizetype(array->len)), charset);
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

void FillSender(GMimeMessage* message, GMimeParserOptions* options, MailMessage& m) {
    InternetAddressList* list = g_mime_message_get_from(message);
    GPtr<InternetAddressList> repaired;
    const QByteArray fixedFrom = RepairedHeader(GMIME_OBJECT(message), "From");
    if (!fixedFrom.isEmpty()) {
        repaired.reset(internet_address_list_parse(options, fixedFrom.constData()));
        if (repaired)
            list = repaired.get();
    }
    MessageFields::FillSender(list, g_mime_object_get_header(GMIME_OBJECT(message), "From"), m);
}

} // namespace

MailMessage DecodeMessageFully(const QByteArray& raw, const QDateTime& internalDate) {
    MailMessage m;
    // The arrival time only stands in for a missing or unreadable Date header: converted to local
    // time only then (each conversion consults the system's time zone).
    const auto arrival = [&internalDate] { return Arrival(internalDate); };
    if (raw.isEmpty()) {
        m.date = arrival();
        return m;
    }
    TextDecode::OpenConverters(); // GMime set up, its header decoding included
    GMimeParserOptions* const options = Options();

    const LentBytes lent(raw);
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(lent.array));
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.get()), FALSE);
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options));
    if (!message) {
        m.date = arrival();
        m.plainText = TextDecode::Utf8OrWindows1252(raw, TextDecode::Lines::CrLf);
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
            m.plainText = TextDecode::Utf8OrWindows1252(QByteArrayView(prologue), TextDecode::Lines::CrLf);
    }
    return m;
}
