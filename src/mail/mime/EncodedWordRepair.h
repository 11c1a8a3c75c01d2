#pragma once
// GLib's headers must come before Qt's (its "signals" field clashes with Qt's keyword macros).
#include <gmime/gmime.h>

#include <QByteArray>

// GMime joins the payloads of adjacent base64 encoded words of one charset before decoding them
// (so that a character split across words survives), but stops at the first '=' padding, which
// loses the rest of a long subject written as several padded words. These rewrite each such run as
// one word holding all of its bytes; GMime then decodes it whole.

// The header value with its padded runs rewritten; empty when nothing needs rewriting.
QByteArray JoinPaddedBase64Words(const QByteArray& value);
// A raw header value unfolded, as GMime does it.
QByteArray Unfolded(const char* raw);
// A raw header value unfolded and rewritten when its encoded words need it, else empty.
QByteArray Repaired(const char* raw);
// The same for a header of obj, found by name.
QByteArray RepairedHeader(GMimeObject* obj, const char* name);
