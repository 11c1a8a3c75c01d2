#pragma once
// GLib's headers must come before Qt's (its "signals" field clashes with Qt's keyword macros).
#include <gmime/gmime.h>

#include <QByteArray>

#include <memory>

// Owners for the GMime/GLib objects decoding creates, so every path frees them.
struct GObjectDeleter {
    void operator()(gpointer p) const {
        if (p)
            g_object_unref(p);
    }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectDeleter>;

struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct OptionsDeleter {
    void operator()(GMimeParserOptions* p) const { g_mime_parser_options_free(p); }
};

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
