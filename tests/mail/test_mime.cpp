// Message decoding over the corpus: charsets, encoded words, body choice, dates, HTML to text, and
// broken input that must still decode, quickly.
#include "Corpus.h"
#include "HtmlToText.h"
#include "MimeDecode.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTest>

namespace {

// Looks up a corpus sample by its row name. An empty result aborts the run unless the name is
// "empty", so a misspelled sample fails loudly instead of quietly testing an empty message.
QByteArray Raw(const char* name) {
    const QByteArray raw = Corpus::Named(QString::fromLatin1(name));
    if (raw.isEmpty() && qstrcmp(name, "empty") != 0)
        qFatal("no corpus sample %s", name);
    return raw;
}

// Properties every decoded text keeps, whatever the input.
QString TextProblem(const QString& field, const QString& text) {
    // Returns the first broken rule as the field name plus the index, or an empty string when the
    // text passes. The rules are: no NUL, every LF preceded by CR, and every CR followed by LF.
    // For example, "a\nb" gives "plainText: bare LF at 1".
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].unicode() == 0)
            return field + QStringLiteral(": NUL at %1").arg(i);
        if (text[i] == QLatin1Char('\n') && (i == 0 || text[i - 1] != QLatin1Char('\r')))
            return field + QStringLiteral(": bare LF at %1").arg(i);
        if (text[i] == QLatin1Char('\r') && (i + 1 == text.size() || text[i + 1] != QLatin1Char('\n')))
            return field + QStringLiteral(": bare CR at %1").arg(i);
    }
    return {};
}

// Checks both bodies against TextProblem's line-end rules. The four header fields are checked only
// for NUL. The first problem found is returned, and an empty result means the message is clean.
QString MessageProblem(const MailMessage& m) {
    for (const auto& [name, text] : {std::pair{QStringLiteral("plainText"), m.plainText},
                                     std::pair{QStringLiteral("htmlText"), m.htmlText}}) {
        const QString p = TextProblem(name, text);
        if (!p.isEmpty())
            return p;
    }
    for (const QString& header : {m.from, m.fromName, m.fromAddress, m.subject})
        if (header.contains(QChar(0)))
            return QStringLiteral("NUL in a header field");
    return {};
}

// Builds a one-part message with a fixed sender and subject. The body is appended unchanged after
// the blank line, so the caller must already have encoded it to match the encoding argument.
QByteArray SinglePart(const char* contentType, const char* encoding, const QByteArray& body) {
    return QByteArray("From: Ann <ann@example.com>\r\nSubject: long\r\nMIME-Version: 1.0\r\n") +
           "Content-Type: " + contentType + "\r\nContent-Transfer-Encoding: " + encoding + "\r\n\r\n" + body;
}

// Sets TZ and calls tzset so that local-time conversions inside the decoder use the given zone for
// the scope's lifetime. The destructor puts back the earlier value and calls tzset again.
struct TzScope {
    QByteArray old;
    explicit TzScope(const char* tz) : old(qgetenv("TZ")) {
        qputenv("TZ", tz);
        tzset();
    }
    ~TzScope() {
        qputenv("TZ", old);
        tzset();
    }
};

} // namespace

class TestMime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The row name is also the corpus key passed to Raw, so each name must match a sample.
    void headers_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("fromName");
        QTest::addColumn<QString>("fromAddress");
        QTest::addColumn<QString>("subject");
        auto row = [](const char* name, const QString& from, const QString& fromName, const QString& address,
                      const QString& subject) {
            QTest::newRow(name) << Raw(name) << from << fromName << address << subject;
        };
        row("utf8-8bit", QStringLiteral("Jörg Müller <jm@example.com>"), QStringLiteral("Jörg Müller"),
            QStringLiteral("jm@example.com"), QStringLiteral("Grüße aus Köln – 東京 😀"));
        row("latin1-qp", QStringLiteral("François Lefèvre <fl@example.fr>"),
            QStringLiteral("François Lefèvre"), QStringLiteral("fl@example.fr"),
            QStringLiteral("Café au lait à Zürich"));
        row("cp1252-qp", QStringLiteral("Paul Smith <paul@example.co.uk>"), QStringLiteral("Paul Smith"),
            QStringLiteral("paul@example.co.uk"), QStringLiteral("“Quoted” price €40–50…"));
        row("koi8r-base64", QStringLiteral("Иван Петров <ivan@example.ru>"), QStringLiteral("Иван Петров"),
            QStringLiteral("ivan@example.ru"), QStringLiteral("Привет, отчёт"));
        row("sjis-base64", QStringLiteral("山田 太郎 <yamada@example.jp>"), QStringLiteral("山田 太郎"),
            QStringLiteral("yamada@example.jp"), QStringLiteral("会議の資料"));
        // Raw 8-bit headers: valid UTF-8 is read as such, anything else as windows-1252.
        row("headers-8bit-utf8", QStringLiteral("Jörg Müller <jm@example.com>"),
            QStringLiteral("Jörg Müller"), QStringLiteral("jm@example.com"),
            QStringLiteral("Ärger mit Umlauten ✓"));
        row("headers-8bit-latin1", QStringLiteral("Renée Dubois <renee@example.fr>"),
            QStringLiteral("Renée Dubois"), QStringLiteral("renee@example.fr"), QStringLiteral("Café crème"));
        // An unknown declared charset still yields readable header text.
        row("bad-charset", QStringLiteral("Odd <odd@example.com>"), QStringLiteral("Odd"),
            QStringLiteral("odd@example.com"), QStringLiteral("Café ok"));
        // Adjacent encoded words join without the folding white space between them.
        row("folded-encoded-subject", QStringLiteral("Folder <folder@example.com>"), QStringLiteral("Folder"),
            QStringLiteral("folder@example.com"),
            QStringLiteral("Encoded words join without spaces and plain\ttext"));
        row("split-encoded-words", QStringLiteral("Zoë Łukasz <zl@example.com>"),
            QStringLiteral("Zoë Łukasz"), QStringLiteral("zl@example.com"), QStringLiteral("Grüße aus Köln"));
        // A bare address gives an empty display name, and the address doubles as the whole sender.
        row("no-display-name", QStringLiteral("bare@example.com"), QString(),
            QStringLiteral("bare@example.com"), QStringLiteral("Bare address"));
        row("angle-only", QStringLiteral("angle@example.com"), QString(), QStringLiteral("angle@example.com"),
            QStringLiteral("Angle address"));
        row("quoted-name-comma", QStringLiteral("\"Doe, John\" <john.doe@example.com>"),
            QStringLiteral("Doe, John"), QStringLiteral("john.doe@example.com"), QStringLiteral("Comma"));
        // With no From header, all three sender fields come back empty.
        row("no-from", QString(), QString(), QString(), QStringLiteral("Nobody sent this"));
        row("nul-bytes", QStringLiteral("Nul <nul@example.com>"), QStringLiteral("Nul"),
            QStringLiteral("nul@example.com"), QStringLiteral("NUL"));
        // Real-world: the old "address (Name)" form, and an empty return address.
        row("msg_01", QStringLiteral("\"John X. Doe\" <bbb@ddd.com>"), QStringLiteral("John X. Doe"),
            QStringLiteral("bbb@ddd.com"), QStringLiteral("This is a test message"));
        // Empty angle brackets keep the name and give an empty address.
        row("msg_43", QStringLiteral("MAILER DAEMON <>"), QStringLiteral("MAILER DAEMON"), QString(),
            QStringLiteral("Banned file: auto__mail.python.bat in mail from you"));
    }
    void headers() {
        QFETCH(QByteArray, raw);
        const MailMessage m = DecodeMessage(raw);
        QTEST(m.from, "from");
        QTEST(m.fromName, "fromName");
        QTEST(m.fromAddress, "fromAddress");
        QTEST(m.subject, "subject");
    }

    // Body expectations: plain is exact unless it starts with "~", htmlPart is a substring, and
    // absent lists texts the plain body must not contain.
    void bodies_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("plain");      // exact, or "~part" for "contains part"
        QTest::addColumn<QString>("htmlPart");   // empty: no HTML body expected
        QTest::addColumn<QStringList>("absent"); // texts the plain body must not hold
        auto row = [](const char* name, const QString& plain, const QString& html = {},
                      const QStringList& absent = {}) {
            QTest::newRow(name) << Raw(name) << plain << html << absent;
        };
        row("utf8-8bit", QStringLiteral("Grüße, привет, 你好, 😀\r\nZweite Zeile.\r\n"));
        row("latin1-qp", QStringLiteral("Voilà le résumé: naïve façade, Größe ½ £.\r\n"));
        row("cp1252-qp", QStringLiteral("It’s “only” €40–50… Trade™\r\n"));
        row("koi8r-base64", QStringLiteral("Привет! Отчёт за квартал готов.\r\n"));
        row("sjis-base64", QStringLiteral("こんにちは、明日の会議の資料です。\r\n"));
        // The text part becomes plainText and the HTML part is kept separately.
        row("alternative", QStringLiteral("Plain version: café.\r\n"), QStringLiteral("<b>café</b>"));
        // With no text part, plainText is made from the HTML. The script content must not appear
        // in it.
        row("html-only", QStringLiteral("~Weekly news\r\n\r\nFish & chips cost €5 <today>."),
            QStringLiteral("<h1>"), {QStringLiteral("script text")});
        // An attachment alone gives no text, and its contents must not leak into plainText.
        row("attachment-only", QString(), QString(), {QStringLiteral("PDF")});
        row("text-and-attachment", QStringLiteral("See the notes.\r\n"), QStringLiteral("<i>notes</i>"),
            {QStringLiteral("ATTACHED NOTES")});
        row("forwarded-rfc822", QStringLiteral("Forwarding this one.\r\n"), QString(),
            {QStringLiteral("INNER BODY")});
        // Nothing of its own: the forwarded message's text is better than nothing.
        row("msg_11", QStringLiteral("Here is the body of the message.\r\n"));
        // Wrong or unknown charsets fall back instead of losing the text.
        row("invalid-utf8", QStringLiteral("Café crème brûlée.\r\n"));
        row("bad-charset", QStringLiteral("Déjà vu, naïve.\r\n"));
        // The text part is whole, while the HTML part is kept up to where the input stops.
        row("truncated-multipart", QStringLiteral("The text part is whole.\r\n"),
            QStringLiteral("cut off in the mid"));
        row("multipart-no-boundary", QStringLiteral("Just some text in a multipart.\r\n"));
        row("msg_41", QStringLiteral("Blah blah blah\r\n"));
        row("msg_14", QStringLiteral("~This message has a Content-Type: header with no subtype."));
        // NUL bytes are dropped, so the text on either side joins.
        row("nul-bytes", QStringLiteral("beforeafter\r\n"));
        row("deep-nesting", QStringLiteral("deep inside\r\n"));
        row("broken-encodings", QStringLiteral("~Hello"), QStringLiteral("<p>bad"));
        row("headers-only", QString());
    }
    // Strips "~" to switch to a contains-check. An empty htmlPart requires htmlText to be an empty
    // string. Every row must also pass MessageProblem.
    void bodies() {
        QFETCH(QByteArray, raw);
        QFETCH(QString, plain);
        QFETCH(QString, htmlPart);
        QFETCH(QStringList, absent);
        const MailMessage m = DecodeMessage(raw);
        if (plain.startsWith(QLatin1Char('~')))
            QVERIFY2(m.plainText.contains(plain.mid(1)), qPrintable(m.plainText));
        else
            QCOMPARE(m.plainText, plain);
        if (htmlPart.isEmpty())
            QCOMPARE(m.htmlText, QString());
        else
            QVERIFY2(m.htmlText.contains(htmlPart), qPrintable(m.htmlText));
        for (const QString& a : absent)
            QVERIFY2(!m.plainText.contains(a), qPrintable(a));
        QCOMPARE(MessageProblem(m), QString());
    }

    // The arrival time is the fallback the decoder gets when the Date header is missing or
    // unreadable.
    void dates() {
        const QDateTime arrival(QDate(2021, 6, 1), QTime(10, 30), Qt::UTC);
        // The Date header wins, as an instant, shown in local time.
        {
            TzScope tz("America/New_York");
            const MailMessage m = DecodeMessage(Raw("date-offset"), arrival);
            // The header is compared as an instant in UTC, whatever offset it was written with.
            QCOMPARE(m.date.toUTC(), QDateTime(QDate(2022, 1, 3), QTime(8, 0), Qt::UTC));
            QCOMPARE(m.date.timeSpec(), Qt::LocalTime);
            // 08:00 UTC on 3 January is 03:00 in New York, which is UTC−5 in winter, so the local
            // clock shows 03:00.
            QCOMPARE(m.date.time(), QTime(3, 0));
        }
        QCOMPARE(DecodeMessage(Raw("msg_25"), arrival).date.toUTC(),
                 QDateTime(QDate(2001, 4, 6), QTime(17, 23, 6), Qt::UTC));
        // Missing or unreadable: the server's arrival time, also in local time.
        for (const char* name : {"no-date", "bad-date", "empty", "binary-noise"}) {
            const MailMessage m = DecodeMessage(Raw(name), arrival);
            // QDateTime equality compares instants, so a local-time date still equals the UTC
            // arrival.
            QVERIFY2(m.date == arrival, name);
            QCOMPARE(m.date.timeSpec(), Qt::LocalTime);
        }
        // With no arrival time given and no Date header, the date stays invalid.
        QVERIFY(!DecodeMessage(Raw("no-date")).date.isValid());
    }

    void htmlToText_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        auto row = [](const char* name, const char* html, const char* text) {
            QTest::newRow(name) << QString::fromUtf8(html) << QString::fromUtf8(text);
        };
        row("whitespace collapses", "  Hello \n\t  world  ", "Hello world");
        row("paragraphs", "<p>One</p><p>Two</p>three", "One\r\n\r\nTwo\r\n\r\nthree");
        row("line blocks", "<div>a</div><div>b</div><li>c</li>", "a\r\nb\r\nc");
        row("br and double br", "a<br>b<br/><br />c", "a\r\nb\r\n\r\nc");
        row("headings", "<h2>Title</h2>text", "Title\r\n\r\ntext");
        // Cells in one row are joined by a space, and rows by a line break.
        row("table cells", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\r\nc");
        row("hidden elements", "<head><title>T</title><style>p{}</style></head><script>x<y</script>shown",
            "shown");
        row("uppercase tags", "<SCRIPT type=x>hidden</SCRIPT><P>Shown</P>", "Shown");
        row("comments", "a<!-- <p>hidden</p> -->b", "ab");
        // An unclosed comment swallows everything to the end of the input.
        row("unclosed comment", "a<!-- never closed <p>x</p>", "a");
        row("unclosed script", "a<script>never closed", "a");
        row("head left open", "<head><meta x><body>Body text", "Body text");
        row("doctype", "<!DOCTYPE html><?xml version=\"1.0\"?>Text", "Text");
        row("named entities", "&lt;a&gt; &amp; &quot;q&quot; &eacute;&Uuml;&szlig; &euro;&hellip;&mdash;",
            "<a> & \"q\" éÜß €…—");
        row("nbsp keeps space", "a&nbsp;&nbsp;b", "a  b");
        // References to white space are white space: no lone CR or LF reaches the text.
        row("white-space references collapse", "a&#xD;b&#13;&#10;c&#9;&#x0A;d", "a b c d");
        // Inside pre, &#10; becomes CRLF, while a lone &#13; becomes a space so that no bare CR is
        // left.
        row("line feed reference in pre", "<pre>a&#10;b&#13;c</pre>", "a\r\nb c");
        row("numeric entities", "&#233;&#xE9;&#X20AC;&#x1F600;", "éé€😀");
        // References from 128 to 159 are read as windows-1252 bytes, so 150 is an en dash and 147
        // and 148 are curly quotes.
        row("cp1252 numeric", "&#150;&#147;x&#148;", "–“x”");
        // The code page's undefined values become U+FFFD, written in the expected string as its
        // UTF-8 bytes.
        row("cp1252 undefined numeric", "&#129;&#157;", "\xEF\xBF\xBD\xEF\xBF\xBD");
        // A surrogate, zero and an out-of-range value each become one U+FFFD.
        row("bad numeric", "&#xD800;&#0;&#99999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
        // An unknown name is left as written, and a known legacy name still decodes without its
        // semicolon at the end of the input.
        row("unknown entity stays", "&nosuch; &amp", "&nosuch; &");
        row("legacy without semicolon", "fish &amp chips &lt 3", "fish & chips < 3");
        row("lone ampersand and less-than", "a & b < c > d", "a & b < c > d");
        row("quoted attribute with >", "<a title=\"x > y\" href='>'>link</a>", "link");
        // The end of a pre block is followed by a blank line, as after a paragraph.
        row("pre keeps spaces", "<pre>a  b\n  c</pre>d", "a  b\r\n  c\r\n\r\nd");
        // Zero-width and invisible characters between a and b are dropped.
        row("invisible padding",
            "a&zwnj;&#8203;\xC2\xAD"
            "b",
            "ab");
        // Breaks before the first text and after the last are trimmed.
        row("no leading or trailing breaks", "<p><br><div>x</div></p><br>", "x");
        row("empty", "", "");
    }
    void htmlToText() {
        QFETCH(QString, html);
        QTEST(HtmlToText(html), "text");
    }

    // Quadratic behaviour shows up as seconds on a few MB of hostile markup.
    void htmlToTextIsLinear_data() {
        // Each unit leaves a construct open or half-parsed, so a converter that rescans to the end
        // for every start would go quadratic.
        QTest::addColumn<QString>("unit");
        QTest::newRow("open heads") << QStringLiteral("<head>x");
        QTest::newRow("open scripts") << QStringLiteral("<p><script>");
        QTest::newRow("comment starts") << QStringLiteral("<!-");
        QTest::newRow("tag starts") << QStringLiteral("<a ");
        QTest::newRow("open quotes") << QStringLiteral("<a href=\"x>");
        QTest::newRow("long entities") << QStringLiteral("&abcdefghijklmnopqrstuvwxyzabcdef ");
        QTest::newRow("breaks") << QStringLiteral("<br><p></p>");
    }
    void htmlToTextIsLinear() {
        QFETCH(QString, unit);
        // The unit is repeated to about three million characters. For example, the 7-character
        // "<head>x" gives 428571 copies, which is 2999997 characters.
        const QString html = unit.repeated(3'000'000 / unit.size());
        QElapsedTimer t;
        t.start();
        const QString text = HtmlToText(html);
        // A pass over a quadratic converter would take hours; a linear one, well under a second.
        QVERIFY2(t.elapsed() < 60000, qPrintable(QStringLiteral("%1 ms").arg(t.elapsed())));
        // Converting never makes the text longer than its markup.
        QVERIFY(text.size() <= html.size());
    }

    void charsets_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QString>("text");
        QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9") << QByteArray("UTF-8") << QStringLiteral("café");
        QTest::newRow("no charset, utf-8 bytes")
            << QByteArray("caf\xc3\xa9") << QByteArray() << QStringLiteral("café");
        // 8-bit bytes under us-ascii are not rejected: é comes back through the fallback.
        QTest::newRow("us-ascii, 8-bit bytes")
            << QByteArray("caf\xe9") << QByteArray("us-ascii") << QStringLiteral("café");
        // A latin-1 label is read as windows-1252, so 0x93 and 0x94 are curly quotes and 0x80 is
        // the euro sign.
        QTest::newRow("latin-1 means windows-1252")
            << QByteArray("\x93x\x94 \x80") << QByteArray("iso-8859-1") << QStringLiteral("“x” €");
        // The code page's five undefined bytes are kept as the control characters of the same number.
        QTest::newRow("windows-1252 undefined bytes")
            << QByteArray("a\x81\x9d") << QByteArray("windows-1252") << QStringLiteral("a\u0081\u009d");
        // An unknown label with non-UTF-8 bytes falls back like us-ascii does.
        QTest::newRow("unknown charset")
            << QByteArray("caf\xe9") << QByteArray("x-klingon") << QStringLiteral("café");
        // Bytes that are valid UTF-8 decode as UTF-8 even under an unknown label.
        QTest::newRow("unknown charset, utf-8 bytes")
            << QByteArray("caf\xc3\xa9") << QByteArray("x-klingon") << QStringLiteral("café");
        QTest::newRow("korean alias")
            << QByteArray("\xc7\xd1\xb1\xb9") << QByteArray("ks_c_5601-1987") << QStringLiteral("한국");
        QTest::newRow("iso-2022-jp") << QByteArray("\x1b$B$3$s$K$A$O\x1b(B") << QByteArray("ISO-2022-JP")
                                     << QStringLiteral("こんにちは");
        // The label is trimmed and matched without regard to case.
        QTest::newRow("koi8-r, case and spaces")
            << QByteArray("\xf0\xd2\xc9\xd7\xc5\xd4") << QByteArray(" koi8-R ") << QStringLiteral("Привет");
        // Invalid in the declared charset: the whole text falls back rather than being cut.
        QTest::newRow("invalid shift_jis")
            << QByteArray("ok \x82") << QByteArray("Shift_JIS") << QStringLiteral("ok ‚");
    }
    void charsets() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, charset);
        QTEST(DecodeCharset(bytes, charset), "text");
    }

    // The window keeps every body it lists: whichever way a text was decoded, it holds less than a
    // page of room it does not use.
    void keptTextsHoldNoSpareRoom_data() {
        // Each row's plain and html values are the exact texts the message must decode to.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("html");
        const QString russian = QStringLiteral("Привет, отчёт за квартал готов.\r\n").repeated(1500);
        const QByteArray shiftJis = QByteArray("\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\r\n").repeated(4000);
        const QString english =
            QStringLiteral("The minutes of the meeting, item by item.\r\n").repeated(1500);
        QTest::newRow("utf-8, two bytes a letter")
            << SinglePart("text/plain; charset=utf-8", "8bit", russian.toUtf8()) << russian << QString();
        // The expected text is こんにちは and CRLF, 4000 times.
        QTest::newRow("shift_jis through iconv")
            << SinglePart("text/plain; charset=shift_jis", "base64", shiftJis.toBase64())
            << QStringLiteral("こんにちは\r\n").repeated(4000) << QString();
        // The body is sent with bare LF and must come back with CRLF, so the text grows while it
        // is written. That growth is what could leave spare room behind.
        QString lf = english;
        lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QTest::newRow("bare LF line ends, grown while written")
            << SinglePart("text/plain; charset=us-ascii", "base64", lf.toLatin1().toBase64()) << english
            << QString();
        const QString html =
            QStringLiteral("<html><body><p>") + english + QStringLiteral("</p></body></html>\r\n");
        // The expected plain text is HtmlToText of the same HTML, and the HTML itself is kept
        // verbatim.
        QTest::newRow("html only, made into text")
            << SinglePart("text/html; charset=utf-8", "quoted-printable", html.toUtf8()) << HtmlToText(html)
            << html;
    }
    // Decodes twice, once through the quick path with its success flag and once fully. Both
    // results must match the row and leave fewer than 2048 characters of unused capacity in either
    // text.
    void keptTextsHoldNoSpareRoom() {
        QFETCH(QByteArray, raw);
        QFETCH(QString, plain);
        QFETCH(QString, html);
        MailMessage quick;
        QVERIFY(DecodeMessageQuickly(raw, {}, &quick));
        for (const MailMessage& m : {quick, DecodeMessageFully(raw)}) {
            QCOMPARE(m.plainText, plain);
            QCOMPARE(m.htmlText, html);
            for (const QString& text : {m.plainText, m.htmlText})
                QVERIFY2(
                    text.capacity() - text.size() < 2048,
                    qPrintable(QStringLiteral("%1 characters of room").arg(text.capacity() - text.size())));
        }
    }

    // Every corpus message, and damaged copies of each, decodes to clean text in bounded time.
    void brokenInputNeverCrashes() {
        // The edge cases, the real-world samples and one generated message are each decoded along
        // with their damaged copies.
        QList<Corpus::Sample> samples = Corpus::EdgeCases() + Corpus::RealWorldSamples();
        samples.append({QStringLiteral("generated-7"), Corpus::Generated(7)});
        quint32 seed = 12345;
        // A 32-bit linear congruential generator that wraps modulo 2^32. The fixed seed gives the
        // same damaged copies on every run.
        auto rnd = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        int decoded = 0;
        QElapsedTimer t;
        t.start();
        for (const Corpus::Sample& s : samples) {
            QList<QByteArray> variants{s.raw};
            // Keeps cut/251 of the message. For example, 1000 bytes with cut 40 keeps 1000*40/251
            // = 159 bytes.
            for (int cut : {1, 7, 40, 200})
                if (s.raw.size() > cut)
                    variants.append(s.raw.left(s.raw.size() * cut / 251));
            // Four copies, each with 20 bytes overwritten at random places. Empty samples are
            // skipped because the modulo by v.size() needs a non-empty copy.
            for (int k = 0; k < 4 && !s.raw.isEmpty(); ++k) {
                QByteArray v = s.raw;
                for (int j = 0; j < 20; ++j)
                    v[rnd() % v.size()] = char(rnd() >> 13);
                variants.append(v);
            }
            QByteArray lf = s.raw;
            // A copy with every CRLF turned into a bare LF.
            variants.append(lf.replace("\r\n", "\n"));
            for (const QByteArray& v : variants) {
                // An arrival time is passed so that every variant must come back with a valid
                // date.
                const MailMessage m = DecodeMessage(v, QDateTime::currentDateTime());
                QVERIFY2(MessageProblem(m).isEmpty(),
                         qPrintable(s.name + QStringLiteral(": ") + MessageProblem(m)));
                QVERIFY(m.date.isValid());
                ++decoded;
            }
        }
        // Bounded, not timed: a loaded machine stays far below this, a decoder stuck on bad input does not.
        QVERIFY2(t.elapsed() < 120000,
                 qPrintable(QStringLiteral("%1 ms for %2").arg(t.elapsed()).arg(decoded)));
    }

    // The generated mail decodes to what it was built from, and has the promised mix and sizes.
    void generatedCorpus() {
        // The generator is deterministic for a given seed, and different seeds give different
        // mail.
        QCOMPARE(Corpus::Generated(42), Corpus::Generated(42));
        QVERIFY(Corpus::Generated(42) != Corpus::Generated(43));
        int alternative = 0, htmlOnly = 0, plainOnly = 0, attachment = 0, smallToMid = 0, noName = 0;
        QSet<QString> charsets;
        const int count = 400;
        for (int n = 1; n <= count; ++n) {
            const QByteArray raw = Corpus::Generated(n);
            const MailMessage m = DecodeMessage(raw);
            const QString where = QStringLiteral("message %1").arg(n);
            // Every subject ends in " #n", which ties it to its seed.
            QVERIFY2(m.subject.endsWith(QStringLiteral(" #%1").arg(n)), qPrintable(where + m.subject));
            QVERIFY2(!m.subject.contains(QChar(0xFFFD)) && !m.plainText.contains(QChar(0xFFFD)),
                     qPrintable(where));
            QVERIFY2(m.fromAddress.endsWith(QStringLiteral("@example.com")), qPrintable(where));
            // Messages with a text part start with "Hello,". HTML-only ones must end in
            // "unsubscribe" and contain no "<".
            if (m.htmlText.isEmpty() || raw.contains("multipart/alternative"))
                QVERIFY2(m.plainText.startsWith(QStringLiteral("Hello,")),
                         qPrintable(where + m.plainText.left(40)));
            else // HTML only: text made from the HTML, without markup
                QVERIFY2(m.plainText.endsWith(QStringLiteral("unsubscribe")) &&
                             !m.plainText.contains(QLatin1Char('<')),
                         qPrintable(where + m.plainText.right(40)));
            QVERIFY(m.date.isValid());
            const bool mixed = raw.contains("Content-Type: multipart/mixed");
            // Each bool adds 0 or 1 to its count.
            attachment += mixed;
            alternative += !mixed && raw.contains("Content-Type: multipart/alternative");
            htmlOnly += !mixed && m.htmlText.size() && !raw.contains("multipart/");
            plainOnly += m.htmlText.isEmpty() && !mixed;
            smallToMid += raw.size() >= 2000 && raw.size() <= 60 * 1024;
            noName += m.fromName.isEmpty();
            // Takes the first quoted charset value in the raw message.
            const qsizetype cs = raw.indexOf("charset=\"");
            charsets.insert(QString::fromLatin1(raw.mid(cs + 9, raw.indexOf('"', cs + 9) - cs - 9)));
        }
        qInfo("of %d: %d alternative, %d html only, %d plain, %d with attachment; %d of 2-60 KB; %d without "
              "a name",
              count, alternative, htmlOnly, plainOnly, attachment, smallToMid, noName);
        // For 400 messages, alternative must lie strictly between 200 and 280.
        QVERIFY(alternative > count * 50 / 100 && alternative < count * 70 / 100);
        // 8% to 22% of 400 means strictly between 32 and 88.
        QVERIFY(htmlOnly > count * 8 / 100 && htmlOnly < count * 22 / 100);
        QVERIFY(plainOnly > count * 8 / 100 && plainOnly < count * 22 / 100);
        // Strictly between 20 and 60 of 400 carry an attachment.
        QVERIFY(attachment > count * 5 / 100 && attachment < count * 15 / 100);
        // More than 300 of the 400 must be between 2000 bytes and 60 KB.
        QVERIFY(smallToMid > count * 75 / 100);
        QVERIFY(noName > 0);
        // Exactly five distinct charsets appear across the 400 messages.
        QCOMPARE(charsets.size(), 5);
    }
};

QTEST_GUILESS_MAIN(TestMime)
#include "test_mime.moc"
