// GLib's headers must come before Qt's (its "signals" field clashes with Qt's keyword macros).
#include <gmime/gmime.h>

#include "MimeDecode.h"
#include "TextDecode.h"
#include "ThreadCache.h"
#include "Windows1252.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

// The one-pass decoders against plain references: GMime's own quoted-printable decoder, Qt's strict
// UTF-8 decoder, the code page table, each followed by the simplest line-end cleaning (every line
// end CR LF, no NUL). Hand-picked edge cases first, then random texts built from the awkward bytes.
namespace {

// Reference decoder: a single step starting from zero state and save, with no later call, so
// whatever the step keeps in state and save at the end never reaches the output.
QByteArray GMimeQuotedPrintable(const QByteArray& in) {
    // Buffer holds the input's size plus eight; it is cut to the step's returned count below.
    QByteArray out(in.size() + 8, '\0');
    int state = 0;
    guint32 save = 0;
    const size_t n = g_mime_encoding_quoted_decode_step(
        reinterpret_cast<const unsigned char*>(in.constData()), size_t(in.size()),
        reinterpret_cast<unsigned char*>(out.data()), &state, &save);
    out.truncate(qsizetype(n));
    return out;
}

// The order matters: CR LF pairs become LF first so they are not doubled, then lone CR becomes LF,
// then every LF becomes CR LF. "a\r\nb\rc\n" gives "a\r\nb\r\nc\r\n".
QString Cleaned(QString t) {
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // Removing NUL only after joining keeps "\r\0\n" as two line ends: it becomes "\n\0\n", then
    // "\r\n\0\r\n", then "\r\n\r\n".
    return t.remove(QChar(0)); // a NUL between CR and LF does not join them
}

bool ReferenceUtf8(const QByteArray& bytes, QString* out) {
    // Stateless keeps no part of a sequence for a later call, so a sequence cut off at the end is
    // judged with this input alone.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString t = decoder.decode(bytes);
    // On any error the caller's string is left as it was.
    if (decoder.hasError())
        return false;
    *out = Cleaned(t);
    return true;
}

QString ReferenceWindows1252(const QByteArray& bytes) {
    QString t;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // Only bytes 0x80 to 0x9F go through Windows1252C1, with the byte's own value as its
        // second argument; every other byte becomes the code point of the same value.
        t += QChar(c >= 0x80 && c < 0xA0 ? Windows1252C1(c, char16_t(c)) : char16_t(c));
    }
    return Cleaned(t);
}

// Hand-picked inputs: line-end mixes with NULs, quoted-printable escapes and soft breaks both
// valid and cut short, multi-byte sequences whole and cut off, and line ends placed around an
// eight-byte stride.
const QList<QByteArray> kEdgeCases = {"",
                                      "plain ascii text long enough for the eight-byte steps",
                                      QByteArrayLiteral("a\r\nb\rc\nd\r\r\ne\n\nf\0g\r\0\n"),
                                      "=41=42=4a=4A",
                                      "soft=\r\nbreak",
                                      "soft=\nbreak",
                                      "=\r",
                                      "=",
                                      "=4",
                                      "tail=",
                                      "=G1=1G",
                                      "==41",
                                      "= \r\n",
                                      "=\r=\n",
                                      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                                      "\xEF\xBB\xBF"
                                      "bom",
                                      "x\xEF\xBB\xBF",
                                      "\xC0\x80",
                                      "\xC3",
                                      "\xE2\x82",
                                      "\xED\xA0\x80",
                                      "\xED\x9F\xBF",
                                      "\xE0\x9F\xBF",
                                      "\xF0\x8F\xBF\xBF",
                                      "\xF4\x90\x80\x80",
                                      "\xF4\x8F\xBF\xBF",
                                      "\xEF\xBF\xBF\xEF\xBF\xBE",
                                      "\x80",
                                      "\xFF\xFE",
                                      "\x81\x8D\x8F\x90\x9D\x80\x9F\xA0\xFF",
                                      "12345678\r",
                                      "1234567\r\n",
                                      "\n1234567"};

// Builds text from 0 to 39 pieces (bounded(40) is exclusive), each picked uniformly; zero pieces
// gives an empty text.
QByteArray RandomText(QRandomGenerator& rng) {
    static const QList<QByteArray> pieces = {"a",
                                             "Z",
                                             " ",
                                             "\r",
                                             "\n",
                                             "\r\n",
                                             QByteArray(1, '\0'),
                                             "=",
                                             "=3D",
                                             "=\r\n",
                                             "=0",
                                             "\t",
                                             "\xC3\xA9",
                                             "\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80",
                                             "\xC3",
                                             "\x80",
                                             "\x9F",
                                             "\xEF\xBB\xBF",
                                             "\xED\xA0\x80",
                                             "0123456789abcdef"};
    QByteArray t;
    const int n = int(rng.bounded(40));
    for (int i = 0; i < n; ++i)
        t += pieces[int(rng.bounded(pieces.size()))];
    return t;
}

} // namespace

class TextDecodeTest : public QObject {
    Q_OBJECT

    static QList<QByteArray> Inputs() {
        QList<QByteArray> all = kEdgeCases;
        // The fixed seed gives the same 5000 random texts on every run, so a failure can be
        // repeated.
        QRandomGenerator rng(1234);
        for (int i = 0; i < 5000; ++i)
            all << RandomText(rng);
        return all;
    }

private Q_SLOTS:
    void quotedPrintableAsGMimeDecodesIt() {
        // The output starts non-empty and is reused for every input, so a decoder that appends
        // rather than replaces would fail.
        QByteArray out = "left over from an earlier call";
        for (const QByteArray& in : Inputs()) {
            TextDecode::QuotedPrintable(in, out);
            // Compared as spaced hex so NULs and high bytes show in a failure message.
            QCOMPARE(out.toHex(' '), GMimeQuotedPrintable(in).toHex(' '));
        }
    }

    void utf8AsQtDecodesItThenCleaned() {
        for (const QByteArray& in : Inputs()) {
            // Preset so that, when the input is refused, the test can check the output was not
            // touched.
            QString expected, got = QStringLiteral("untouched");
            const bool valid = ReferenceUtf8(in, &expected);
            QCOMPARE(TextDecode::Utf8ToText(in, &got), valid);
            QCOMPARE(got, valid ? expected : QStringLiteral("untouched"));
        }
    }

    void windows1252ByTheTableThenCleaned() {
        for (const QByteArray& in : Inputs())
            QCOMPARE(TextDecode::Windows1252ToText(in), ReferenceWindows1252(in));
    }

    void manyLoneLineEndsOutgrowTheFirstGuess() {
        // Input of 100004 bytes whose output is 200007 UTF-16 units, since every lone LF and CR
        // grows into CR LF.
        const QByteArray lone = QByteArray("\n").repeated(100000) + "x" + QByteArray("\r").repeated(3);
        QString got;
        QVERIFY(TextDecode::Utf8ToText(lone, &got));
        QCOMPARE(got, QStringLiteral("\r\n").repeated(100000) + QStringLiteral("x") +
                          QStringLiteral("\r\n").repeated(3));
        // The input is pure ASCII, so the code page decoder must give the same text.
        QCOMPARE(TextDecode::Windows1252ToText(lone), got);
    }

    // Decoding threads come and go with every reading. What each keeps from message to message is
    // freed when it ends, and its end leaves the heap sound: thread_local destructors did not on
    // MinGW-w64, and this crashed there within a few rounds.
    void decodingThreadsComeAndGo() {
        const QByteArray mail = "Subject: =?ISO-8859-2?Q?=B1?=\r\n"
                                "Content-Type: text/plain; charset=KOI8-R\r\n"
                                "Content-Transfer-Encoding: quoted-printable\r\n\r\n=F0=D2=C9=D7=C5=D4\r\n";
        // Atomic because both threads of a round add to it.
        std::atomic<int> right{0};
        // 100 rounds × 2 threads × 2 decodes each: 400 right results expected.
        for (int round = 0; round < 100; ++round) {
            std::vector<std::thread> threads;
            for (int i = 0; i < 2; ++i)
                threads.emplace_back([&] {
                    for (const MailMessage& m : {DecodeMessage(mail), DecodeMessageFully(mail)})
                        right += m.subject == QStringLiteral("ą") &&
                                 m.plainText.startsWith(QStringLiteral("Привет"));
                    // Releases this thread's cache before the thread ends, so its end does not
                    // rely on thread_local destructors.
                    ThreadCache::Release();
                });
            for (std::thread& t : threads)
                t.join();
        }
        QCOMPARE(right.load(), 400);
    }
};

QTEST_GUILESS_MAIN(TextDecodeTest)
#include "test_text_decode.moc"
