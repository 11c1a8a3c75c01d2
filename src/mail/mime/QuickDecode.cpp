#include "EncodedWordRepair.h"
#include "GMimeOwners.h"
#include "HtmlToText.h"
#include "MessageFields.h"
#include "MimeDecode.h"
#include "MimeOutline.h"
#include "TextDecode.h"

// The quick decoder: the plain shapes of mail read from the outline, without the parser's object
// tree; GMime only reads the few header values and decodes the encoded words.
using namespace MessageFields;

namespace {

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

bool DecodeMessageQuickly(const QByteArray& raw, const QDateTime& internalDate, MailMessage* out) {
    if (raw.isEmpty())
        return false;
    TextDecode::OpenConverters(); // GMime set up, its header decoding included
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
