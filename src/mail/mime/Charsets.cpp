// GLib's headers must come before Qt's (its "signals" field clashes with Qt's keyword macros).
#include <gmime/gmime.h>

#include "TextDecode.h"
#include "TextMemory.h"
#include "ThreadCache.h"

#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_map>

namespace TextDecode {
namespace {

// UTF-16 in the byte order of QString's characters, without a byte order mark.
constexpr const char* kUtf16 = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";

// Converters to UTF-16 by charset, opened once and kept (see OpenConverters).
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

    bool warm = false; // the common charsets opened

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
    ConverterCache& cache = ThreadCache::Get<ConverterCache>();
    if (!cache.warm) {
        cache.warm = true;
        for (const char* cs :
             {"ISO-8859-1", "windows-1252", "ISO-8859-15", "ISO-8859-2", "windows-1250", "windows-1251",
              "KOI8-R", "Shift_JIS", "ISO-2022-JP", "EUC-JP", "GBK", "Big5", "EUC-KR"})
            cache.get(cs);
    }
    return cache;
}

// Through iconv straight into UTF-16. False when the charset is unknown or the bytes are not valid
// in it.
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

} // namespace

void OpenConverters() {
    Converters();
}

QString CharsetToText(QByteArrayView bytes, const QByteArray& charset, Lines lines) {
    const QByteArray name = charset.trimmed().toLower();
    if (IsUtf8Name(name))
        return Utf8OrWindows1252(bytes, lines);
    if (IsWindows1252Name(name))
        return Windows1252ToText(bytes, lines);
    QString text;
    if (FromCharset(bytes, name.constData(), &text))
        return lines == Lines::CrLf ? CleanText(std::move(text)) : text;
    return Utf8OrWindows1252(bytes, lines);
}

} // namespace TextDecode
