#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>

// The outline of a message in the shapes nearly all mail takes, read straight from its bytes with
// no object per header or part: the raw values of the few headers the program reads, and where each
// leaf part's content lies. Anything less plain (a forwarded message, a boundary that is not clean,
// a header line without a name, a cut-off multipart, repeated headers we read) is refused, and the
// message is left to the full MIME parser.
namespace MimeOutline {

// A header's value as written: the bytes after the colon, folds and the final CR LF included.
// Empty views when the header is absent.
struct PartHeaders {
    QByteArrayView contentType, transferEncoding, disposition;
};

// What a Content-Type value says: multipart or not and its boundary, and for a leaf whether it is
// plain text or HTML and in which charset. A part without the header is plain text.
struct MediaType {
    bool multipart = false;
    QByteArray boundary;
    enum class Text { None, Plain, Html } text = Text::Plain;
    QByteArray charset;
};
// Fills in a MediaType; false when the value is one the outline should not handle (message/*, a
// multipart without a boundary...).
using MediaTypeReader = std::function<bool(QByteArrayView contentType, MediaType* type)>;

struct Leaf {
    PartHeaders headers;
    MediaType type;
    QByteArrayView content; // the encoded body, without the CR LF that belongs to the next boundary
};

struct Outline {
    QByteArrayView from, subject, date;
    QList<Leaf> leaves; // every non-multipart part, in document order
};

// False when the message is not in a shape read here.
bool Read(QByteArrayView raw, const MediaTypeReader& mediaType, Outline* out);

} // namespace MimeOutline
