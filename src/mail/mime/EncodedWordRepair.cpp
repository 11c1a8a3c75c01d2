/*
 * Repairs runs of base64 encoded words that share one charset and are separated only by white
 * space. When any word before the last in a run carries '=' padding or a length that is not a
 * multiple of four, every payload in the run is decoded on its own and the bytes are re-encoded as
 * one word. Unfolded and Repaired first put raw header values through GMime's unfolding.
 * RepairedHeader looks a header up by name on a GMime object and gives empty when the header is
 * absent or nothing changed.
 */
#include "EncodedWordRepair.h"

#include "GMimeOwners.h"

#include <QList>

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
        // The token between the first two '?' must be a lone B or b; "| 0x20" folds ASCII case. q1
        // + 3 >= size rejects a word with no room left for a payload.
        if (q1 < 0 || q1 + 3 >= value.size() || value[q1 + 2] != '?' || (value[q1 + 1] | 0x20) != 'b')
            return false;
        const qsizetype q2 = value.indexOf("?=", q1 + 3);
        if (q2 < 0)
            return false;
        const QByteArray charset = value.mid(i + 2, q1 - i - 2), payload = value.mid(q1 + 3, q2 - q1 - 3);
        // White space or '?' inside charset or payload means the delimiters found belong to
        // different words, so nothing is parsed at i.
        for (char c : charset + payload)
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '?')
                return false;
        *w = {i, q2 + 2, charset.toLower(), payload};
        return true;
    };
    QByteArray out;
    bool changed = false;
    qsizetype copied = 0;
    // Each branch moves i past the current "=?" or the whole run, so every position is looked at
    // once.
    for (qsizetype i = value.indexOf("=?"); i >= 0 && i < value.size(); i = value.indexOf("=?", i)) {
        Word first;
        if (!wordAt(i, &first)) {
            i += 2;
            continue;
        }
        QList<Word> run{first};
        for (;;) {
            qsizetype j = run.last().end;
            // Only white space may separate words of a run; any other text, or a change of
            // charset, ends it.
            while (j < value.size() &&
                   (value[j] == ' ' || value[j] == '\t' || value[j] == '\r' || value[j] == '\n'))
                ++j;
            Word next;
            if (!wordAt(j, &next) || next.charset != first.charset)
                break;
            run.append(next);
        }
        bool padded = false;
        // The last word is left out: padding there is normal and GMime handles it. Example:
        // "=?utf-8?B?SGk=?= =?utf-8?B?IQ==?=" has '=' in its first payload, so it becomes
        // "=?utf-8?B?SGkh?=".
        for (qsizetype k = 0; k + 1 < run.size(); ++k)
            padded = padded || run[k].payload.contains('=') || run[k].payload.size() % 4 != 0;
        if (padded) {
            QByteArray bytes;
            for (const Word& w : run)
                bytes += QByteArray::fromBase64(w.payload);
            // copied marks how much of value is already in out; this copies the untouched text
            // since the previous rewritten run.
            out += value.mid(copied, first.begin - copied);
            out += "=?" + first.charset + "?B?" + bytes.toBase64() + "?=";
            copied = run.last().end;
            changed = true;
        }
        i = run.last().end;
    }
    // Empty tells callers to keep GMime's own reading of the header.
    if (!changed)
        return {};
    return out + value.mid(copied);
}

QByteArray Unfolded(const char* raw) {
    const GCharPtr unfolded(g_mime_utils_header_unfold(raw));
    return QByteArray(unfolded.get());
}

QByteArray Repaired(const char* raw) {
    return JoinPaddedBase64Words(Unfolded(raw));
}

QByteArray RepairedHeader(GMimeObject* obj, const char* name) {
    GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(obj), name);
    const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
    return raw ? Repaired(raw) : QByteArray();
}
