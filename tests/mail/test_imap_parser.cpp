// The response parser on its own: table-driven cases for each reader, hostile inputs included, and
// the assembler fed the same stream in every possible split.
#include "ImapArguments.h"
#include "ImapParser.h"
#include "ResponseAssembler.h"

#include <QTest>

using namespace Imap;

// Qt Test runs each private slot as a test; a slot paired with a _data slot runs once per row that
// slot adds, and QFETCH or QTEST read that row's columns by name.
class TestImapParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quotedStrings_data();
    void quotedStrings();
    void literals_data();
    void literals();
    void values_data();
    void values();
    void responses_data();
    void responses();
    void hostileResponsesFailCleanly_data();
    void hostileResponsesFailCleanly();
    void fetchAttributes();
    void assemblerAnySplitGivesSameResponses();
    void assemblerBoundsAndBinaryLiterals();
    void internalDates_data();
    void internalDates();
    void commandArguments();
    void mailboxNames_data();
    void mailboxNames();
};

// Stands for a thrown ParseError in the expected columns, so one QCOMPARE covers both outcomes; no
// success row can therefore expect exactly these bytes.
static const QByteArray kError = "<error>";

// Runs a reader; returns its result or kError, and the position it stopped at.
template <typename F> static QByteArray attempt(F f, const QByteArray& in, qsizetype& pos) {
    // Only ParseError is caught; any other exception leaves attempt. On failure pos is left
    // wherever the reader stopped, which is why callers check pos only on success.
    try {
        // A reader takes the input and a position, returns what it read and moves pos past the
        // bytes it consumed.
        return f(in, pos);
    } catch (const ParseError&) {
        return kError;
    }
}

// end is the absolute position just past the closing quote; rows that expect kError put 0 there,
// and it is never checked for them.
void TestImapParser::quotedStrings_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("start");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("end");
    // The quoted part takes bytes 0 to 4, so pos stops at 5 and " rest" stays unread.
    QTest::newRow("plain") << QByteArray("\"abc\" rest") << 0 << QByteArray("abc") << 5;
    QTest::newRow("empty") << QByteArray("\"\"") << 0 << QByteArray() << 2;
    // Six input bytes give three output bytes: backslash-quote becomes one quote byte, and pos
    // still advances over all six.
    QTest::newRow("escaped quote") << QByteArray("\"a\\\"b\"") << 0 << QByteArray("a\"b") << 6;
    QTest::newRow("escaped backslash") << QByteArray("\"a\\\\b\"") << 0 << QByteArray("a\\b") << 6;
    // The bytes are quote, a, backslash, backslash, quote: the escaped backslash must not make the
    // final quote count as escaped, so reading ends at 5 with "a\" as the result.
    QTest::newRow("escape at end") << QByteArray("\"a\\\\\"") << 0 << QByteArray("a\\") << 5;
    // Starting at 2 skips "x "; end 7 counts from the start of the input, not from start.
    QTest::newRow("from the middle") << QByteArray("x \"y z\"") << 2 << QByteArray("y z") << 7;
    // The two 8-bit bytes are copied unchanged, with no decoding.
    QTest::newRow("8-bit bytes kept") << QByteArray("\"\xc3\xa9\"") << 0 << QByteArray("\xc3\xa9") << 4;
    QTest::newRow("unterminated") << QByteArray("\"abc") << 0 << kError << 0;
    QTest::newRow("backslash last byte") << QByteArray("\"ab\\") << 0 << kError << 0;
    // A raw CR LF inside the quotes is refused, and a backslash does not make an LF acceptable
    // either (next row).
    QTest::newRow("line break inside") << QByteArray("\"a\r\nb\"") << 0 << kError << 0;
    QTest::newRow("escaped line break") << QByteArray("\"a\\\nb\"") << 0 << kError << 0;
    QTest::newRow("not a quote") << QByteArray("abc") << 0 << kError << 0;
    // start equals the input size, so the reader begins with nothing left to read.
    QTest::newRow("at the end") << QByteArray("\"") << 1 << kError << 0;
}

void TestImapParser::quotedStrings() {
    QFETCH(QByteArray, input);
    QFETCH(int, start);
    QFETCH(QByteArray, expected);
    QFETCH(int, end);
    qsizetype pos = start;
    QCOMPARE(attempt(parseQuoted, input, pos), expected);
    // Where a reader stops after failing is not specified, so the position is compared only for
    // successful rows.
    if (expected != kError)
        QCOMPARE(pos, qsizetype(end));
}

// A literal is {count}, optional +, a line end, then exactly count bytes taken as data.
void TestImapParser::literals_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("end");
    // "{3}\r\n" is 5 bytes and the data 3 more, so pos ends at 8 and ")" is left for the caller.
    QTest::newRow("plain") << QByteArray("{3}\r\nabc)") << QByteArray("abc") << 8;
    QTest::newRow("empty") << QByteArray("{0}\r\n") << QByteArray() << 5;
    // With the + form the header is 6 bytes, plus 2 data bytes, giving 8.
    QTest::newRow("non-synchronizing") << QByteArray("{2+}\r\nab") << QByteArray("ab") << 8;
    // A bare LF is accepted as the header's line end: 3 + 1 + 2 = 6.
    QTest::newRow("bare LF") << QByteArray("{2}\nab") << QByteArray("ab") << 6;
    // The explicit length keeps the bytes after the NUL; CR LF, quote and brace inside the data
    // must be taken as data, not as syntax.
    QTest::newRow("binary with NUL and CRLF")
        << QByteArray("{6}\r\n\0\r\n\x01\"}", 11) << QByteArray("\0\r\n\x01\"}", 6) << 11;
    // Five bytes are announced but only three follow, so the reader fails instead of returning a
    // short result.
    QTest::newRow("shorter than announced") << QByteArray("{5}\r\nabc") << kError << 0;
    QTest::newRow("no digits") << QByteArray("{}\r\n") << kError << 0;
    // Twenty digits do not fit in 64 bits, so the count must be refused rather than wrap.
    QTest::newRow("huge length") << QByteArray("{99999999999999999999}\r\nx") << kError << 0;
    // This count fits in 64 bits but is far larger than the remaining input, and it is refused
    // too.
    QTest::newRow("length near qint64 max") << QByteArray("{999999999999999}\r\nx") << kError << 0;
    QTest::newRow("no line end") << QByteArray("{3}abc") << kError << 0;
    QTest::newRow("no closing brace") << QByteArray("{3\r\nabc") << kError << 0;
    // Only digits may appear between the braces.
    QTest::newRow("minus sign") << QByteArray("{-1}\r\n") << kError << 0;
    // The input ends right after the brace, before any line end.
    QTest::newRow("cut after brace") << QByteArray("{3}") << kError << 0;
}

void TestImapParser::literals() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QFETCH(int, end);
    qsizetype pos = 0;
    QCOMPARE(attempt(parseLiteral, input, pos), expected);
    if (expected != kError)
        QCOMPARE(pos, qsizetype(end));
}

// A compact picture of a value: lists in (), strings in "", NIL as NIL, atoms bare.
static QByteArray show(const Value& v) {
    switch (v.kind) {
    case Value::Kind::Nil:
        return "NIL";
    case Value::Kind::Atom:
        return v.data;
    case Value::Kind::String:
        return '"' + v.data + '"';
    case Value::Kind::List: {
        QByteArrayList parts;
        for (const Value& i : v.items)
            parts << show(i);
        return '(' + parts.join(' ') + ')';
    }
    }
    // Reached only if kind holds a value outside the four cases above.
    return {};
}

void TestImapParser::values_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("atom") << QByteArray("OK") << QByteArray("OK");
    // NIL is recognised in any letter case and always prints as NIL.
    QTest::newRow("nil any case") << QByteArray("nIl") << QByteArray("NIL");
    // Once quoted, the same letters stay a String and not Nil.
    QTest::newRow("quoted NIL is a string") << QByteArray("\"NIL\"") << QByteArray("\"NIL\"");
    QTest::newRow("flag") << QByteArray("\\Seen") << QByteArray("\\Seen");
    // Spaces inside the brackets do not end the atom, and the <0> suffix stays part of it.
    QTest::newRow("section with spaces")
        << QByteArray("BODY[HEADER.FIELDS (FROM TO)]<0>") << QByteArray("BODY[HEADER.FIELDS (FROM TO)]<0>");
    QTest::newRow("nested lists") << QByteArray("(a (b \"c d\") NIL ((e)))")
                                  << QByteArray("(a (b \"c d\") NIL ((e)))");
    // The {2} literal takes ") " as data, so that close paren does not end the list; " y)" then
    // continues it.
    QTest::newRow("literal in a list") << QByteArray("(x {2}\r\n) y)") << QByteArray("(x \") \" y)");
    // Runs of spaces between the parentheses are skipped, giving an empty list.
    QTest::newRow("empty list, extra spaces") << QByteArray("(  )") << QByteArray("()");
    QTest::newRow("unterminated list") << QByteArray("(a (b)") << kError;
    QTest::newRow("stray close") << QByteArray(")") << kError;
    QTest::newRow("unterminated section") << QByteArray("BODY[TEXT") << kError;
    // A hundred thousand open parentheses must fail with ParseError, not exhaust the stack.
    QTest::newRow("deep nesting refused") << QByteArray(100000, '(') << kError;
    // Exactly kMaxNesting levels parse and one more fails, so the limit is inclusive.
    QTest::newRow("nesting at the limit") << QByteArray(kMaxNesting, '(') + QByteArray(kMaxNesting, ')')
                                          << QByteArray(kMaxNesting, '(') + QByteArray(kMaxNesting, ')');
    QTest::newRow("nesting one past the limit")
        << QByteArray(kMaxNesting + 1, '(') + QByteArray(kMaxNesting + 1, ')') << kError;
    // Empty input is an error rather than a Nil or an empty atom.
    QTest::newRow("empty input") << QByteArray() << kError;
}

void TestImapParser::values() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    qsizetype pos = 0;
    const QByteArray got =
        attempt([](const QByteArray& in, qsizetype& p) { return show(parseValue(in, p)); }, input, pos);
    QCOMPARE(got, expected);
}

void TestImapParser::responses_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<QByteArray>("keyword");
    // number is -1 in rows whose response carries no message number.
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("items");
    // The types are stored as ints so they fit one table column.
    const int U = int(Response::Type::Untagged), T = int(Response::Type::Tagged),
              C = int(Response::Type::Continuation);
    // 23LL makes the cell a qint64 to match its column; QTest fails a row whose cell type differs
    // from the column type.
    QTest::newRow("exists") << QByteArray("* 23 EXISTS") << U << QByteArray() << QByteArray("EXISTS") << 23LL
                            << QByteArray() << QByteArray() << 0;
    // The keyword comes back in upper case whatever case the server used.
    QTest::newRow("expunge lower case") << QByteArray("* 3 expunge") << U << QByteArray()
                                        << QByteArray("EXPUNGE") << 3LL << QByteArray() << QByteArray() << 0;
    // The bracketed response code is split from the free text, and the tag is kept.
    QTest::newRow("tagged ok with code")
        << QByteArray("A7 OK [READ-WRITE] SELECT completed") << T << QByteArray("A7") << QByteArray("OK")
        << -1LL << QByteArray("READ-WRITE") << QByteArray("SELECT completed") << 0;
    QTest::newRow("tagged no") << QByteArray("A8 NO [AUTHENTICATIONFAILED] Authentication failed.") << T
                               << QByteArray("A8") << QByteArray("NO") << -1LL
                               << QByteArray("AUTHENTICATIONFAILED") << QByteArray("Authentication failed.")
                               << 0;
    QTest::newRow("alert") << QByteArray("* OK [ALERT] System shutdown in 10 minutes") << U << QByteArray()
                           << QByteArray("OK") << -1LL << QByteArray("ALERT")
                           << QByteArray("System shutdown in 10 minutes") << 0;
    // A code that holds its own list keeps it as raw text, parentheses included.
    QTest::newRow("code with list") << QByteArray("* OK [PERMANENTFLAGS (\\Seen \\*)] Limited") << U
                                    << QByteArray() << QByteArray("OK") << -1LL
                                    << QByteArray("PERMANENTFLAGS (\\Seen \\*)") << QByteArray("Limited")
                                    << 0;
    QTest::newRow("bye") << QByteArray("* BYE Logging out") << U << QByteArray() << QByteArray("BYE") << -1LL
                         << QByteArray() << QByteArray("Logging out") << 0;
    // Continuations have no tag or keyword; what follows "+ " is the text.
    QTest::newRow("continuation") << QByteArray("+ Ready for literal") << C << QByteArray() << QByteArray()
                                  << -1LL << QByteArray() << QByteArray("Ready for literal") << 0;
    QTest::newRow("bare continuation")
        << QByteArray("+") << C << QByteArray() << QByteArray() << -1LL << QByteArray() << QByteArray() << 0;
    // The list after FLAGS is kept as text and also parsed into one data item.
    QTest::newRow("flags") << QByteArray("* FLAGS (\\Answered \\Flagged \\Seen)") << U << QByteArray()
                           << QByteArray("FLAGS") << -1LL << QByteArray()
                           << QByteArray("(\\Answered \\Flagged \\Seen)") << 1;
    QTest::newRow("id nil") << QByteArray("* ID NIL") << U << QByteArray() << QByteArray("ID") << -1LL
                            << QByteArray() << QByteArray("NIL") << 1;
    // Items counts the list's members separately: INTERNALDATE, "x", BODY[] and the literal make
    // 4, and the CR LF inside the 5-byte literal does not end the response.
    QTest::newRow("fetch with literal")
        << QByteArray("* 12 FETCH (INTERNALDATE \"x\" BODY[] {5}\r\nhe\r\no)") << U << QByteArray()
        << QByteArray("FETCH") << 12LL << QByteArray() << QByteArray() << 4;
    // FLAGS and its list (\Seen) count as two items.
    QTest::newRow("flag update") << QByteArray("* 1 FETCH (FLAGS (\\Seen))") << U << QByteArray()
                                 << QByteArray("FETCH") << 1LL << QByteArray() << QByteArray() << 2;
    // An unknown keyword whose data does not parse keeps the rest as text with no items and no
    // exception, unlike the malformed FETCH rows below.
    QTest::newRow("unparsable data kept as text")
        << QByteArray("* XWEIRD (a \"b") << U << QByteArray() << QByteArray("XWEIRD") << -1LL << QByteArray()
        << QByteArray("(a \"b") << 0;
}

// QTEST compares each field with the column of the same name in the current row.
void TestImapParser::responses() {
    QFETCH(QByteArray, raw);
    QFETCH(int, type);
    const Response r = parseResponse(raw);
    QCOMPARE(int(r.type), type);
    QTEST(r.tag, "tag");
    QTEST(r.keyword, "keyword");
    QTEST(r.number, "number");
    QTEST(r.code, "code");
    QTEST(r.text, "text");
    QTEST(int(r.data.size()), "items");
}

// Every row must make parseResponse throw ParseError rather than return a partial response.
void TestImapParser::hostileResponsesFailCleanly_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("star only") << QByteArray("*");
    QTest::newRow("star space") << QByteArray("* ");
    QTest::newRow("tag only") << QByteArray("A1");
    QTest::newRow("number only") << QByteArray("* 5");
    // The number is rejected even though it would fit the qint64 number field.
    QTest::newRow("number too big") << QByteArray("* 99999999999 EXISTS");
    QTest::newRow("fetch without list") << QByteArray("* 1 FETCH BODY[]");
    QTest::newRow("fetch without number") << QByteArray("* FETCH (UID 1)");
    QTest::newRow("fetch literal cut short") << QByteArray("* 1 FETCH (BODY[] {100}\r\nabc)");
    QTest::newRow("fetch list unterminated") << QByteArray("* 1 FETCH (UID 5");
    // A status keyword such as OK is refused when a message number precedes it.
    QTest::newRow("numbered status") << QByteArray("* 4 OK hi");
    // The explicit length keeps the leading NUL byte.
    QTest::newRow("NUL as tag") << QByteArray("\0 OK", 4);
}

void TestImapParser::hostileResponsesFailCleanly() {
    QFETCH(QByteArray, raw);
    // Passes only if the call throws ParseError; any other outcome fails the row.
    QVERIFY_THROWS_EXCEPTION(ParseError, parseResponse(raw));
}

void TestImapParser::fetchAttributes() {
    // The explicit length keeps the bytes after the embedded NUL, so the body also carries CR LF
    // pairs.
    const QByteArray body("From: a@b\r\n\r\nline\0two\r\n", 24);
    // The literal's count is taken from body.size(), so header and data always agree.
    const QByteArray raw =
        "* 3 FETCH (UID 44 FLAGS (\\Seen) INTERNALDATE \"07-Jul-2023 09:05:01 +0200\" BODY[] {" +
        QByteArray::number(body.size()) + "}\r\n" + body + ")";
    // fetchItems reads named attributes out of the response's data items.
    const FetchItems f = fetchItems(parseResponse(raw));
    QVERIFY(f.hasBody);
    QCOMPARE(f.body, body);
    QCOMPARE(f.uid, 44);
    // INTERNALDATE comes out as its raw text; turning it into a time is left to parseInternalDate.
    QCOMPARE(f.internalDate, QByteArray("07-Jul-2023 09:05:01 +0200"));

    // A flag update, or BODY[] NIL (the message vanished), carries no message.
    QVERIFY(!fetchItems(parseResponse("* 3 FETCH (FLAGS (\\Seen \\Deleted))")).hasBody);
    // BODY[] followed by NIL sets no body even though the name is present.
    QVERIFY(!fetchItems(parseResponse("* 3 FETCH (BODY[] NIL)")).hasBody);
    // A lone name at the end without a value is ignored.
    QVERIFY(!fetchItems(parseResponse("* 3 FETCH (BODY[])")).hasBody);
}

// The stream mixes CRLF lines, literals whose data holds CR LF and a brace, a 70000-byte literal
// and a bare-LF line end; each expected response has its final line break removed but keeps
// literal data inline.
void TestImapParser::assemblerAnySplitGivesSameResponses() {
    const QByteArray big(70000, 'x');
    const QByteArray small("* 1 FETCH (BODY[] {6}\r\nA\r\n\0B} INTERNALDATE {0}\r\n)", 50);
    const QByteArray stream = "* OK [CAPABILITY IMAP4rev1] ready\r\n"
                              "* 2 EXISTS\r\n" +
                              small + "\r\n" + "+ go\r\n" + "* 2 FETCH (BODY[] {70000}\r\n" + big +
                              ")\n" + // a bare LF ends a line too
                              "A1 OK done\r\n";
    const QList<QByteArray> expected{"* OK [CAPABILITY IMAP4rev1] ready",         "* 2 EXISTS", small, "+ go",
                                     "* 2 FETCH (BODY[] {70000}\r\n" + big + ")", "A1 OK done"};
    // Checks the small response alone first, so a failure below points at the assembler and not
    // the parser.
    QCOMPARE(fetchItems(parseResponse(small)).body, QByteArray("A\r\n\0B}", 6));
    // Whole, byte by byte, and split at each point around the small literal.
    QList<qsizetype> splits{0, 1};
    // The small response starts at byte 47, after the 35- and 12-byte lines, so these cuts fall in
    // its literal headers, its literal data and the lines after it.
    for (qsizetype i = 40; i < 110; ++i)
        splits << i;
    for (qsizetype split : splits) {
        ResponseAssembler a;
        QList<QByteArray> got;
        // In byte mode responses are taken only at the end, so the assembler must queue several
        // complete ones.
        if (split == 1) {
            for (char c : stream)
                a.feed(&c, 1);
        } else {
            const qsizetype cut = split == 0 ? stream.size() : split;
            a.feed(stream.constData(), cut);
            // Draining between the two feeds checks that taking responses mid-stream leaves the
            // rest of the stream intact.
            while (a.hasResponse())
                got << a.takeResponse();
            a.feed(stream.constData() + cut, stream.size() - cut);
        }
        while (a.hasResponse())
            got << a.takeResponse();
        // The assembler's error text is printed if it failed.
        QVERIFY2(!a.failed(), a.error().constData());
        QCOMPARE(got, expected);
        // After the final line end nothing may stay buffered.
        QCOMPARE(a.bufferedBytes(), 0);
    }
}

// The literal window: after a header ends in {n}, the caller writes into literalSpace, reports
// each write with literalWritten until inLiteral turns false, then feeds the rest of the line.
void TestImapParser::assemblerBoundsAndBinaryLiterals() {
    // Received through the literal window, as the component does, the literal keeps every byte.
    ResponseAssembler a;
    const QByteArray head = "* 9 FETCH (BODY[] {300000}\r\n";
    a.feed(head.constData(), head.size());
    // The header alone, ending in {300000} and a line end, switches the assembler into literal
    // mode.
    QVERIFY(a.inLiteral());
    QCOMPARE(a.literalSize(), 300000);
    QByteArray data(300000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    qsizetype sent = 0;
    while (a.inLiteral()) {
        qsizetype room = 0;
        char* dst = a.literalSpace(&room);
        // At most 1000 bytes per step, so the window is refilled many times.
        const qsizetype n = qMin<qsizetype>(room, 1000);
        memcpy(dst, data.constData() + sent, size_t(n));
        a.literalWritten(n);
        sent += n;
        // literalReceived must track the running total after every write.
        QCOMPARE(a.literalReceived(), sent);
    }
    // The closing parenthesis and line end complete the response through ordinary feeding.
    a.feed(")\r\n", 3);
    QVERIFY(a.hasResponse());
    QCOMPARE(fetchItems(parseResponse(a.takeResponse())).body, data);

    // Message-sized literals are handed out without a copy of their bytes: each outlives the response
    // it came from, and writing to the response or to one of them changes nothing else.
    {
        const QByteArray second(20000, 'z');
        // Two literals: BODY[]'s data is item 1 and X-NEXT's data is item 3.
        QByteArray raw = "* 2 FETCH (BODY[] {" + QByteArray::number(data.size()) + "}\r\n" + data +
                         " X-NEXT {20000}\r\n" + second + ")";
        const Response r = parseResponse(raw);
        // Overwriting, clearing and freeing raw afterwards checks that the response's literals no
        // longer depend on its storage.
        raw.fill('!');
        raw.clear();
        raw.squeeze();
        QByteArray body = fetchItems(r).body;
        QCOMPARE(body, data);
        QCOMPARE(r.data.value(3).data, second);
        // Writing to the copy must leave the response's own literal unchanged.
        body[0] = 'Q';
        QCOMPARE(fetchItems(r).body, data);
        QCOMPARE(r.data.value(3).data, second);
    }

    // Bounds: a literal over the limit and a line without end are refused, not allocated.
    ResponseAssembler small;
    // With a limit of 1000, the 1001-byte header fails at once, before any literal byte arrives.
    small.setMaxLiteral(1000);
    small.feed("* 1 FETCH (BODY[] {1001}\r\n", 26);
    QVERIFY(small.failed());
    QVERIFY(!small.hasResponse());

    ResponseAssembler endless;
    // 64 KiB chunks with no line end, up to 40 of them (2.5 MiB); feeding stops once the assembler
    // fails.
    const QByteArray chunk(64 * 1024, 'y');
    for (int i = 0; i < 40 && !endless.failed(); ++i)
        endless.feed(chunk.constData(), chunk.size());
    QVERIFY(endless.failed());
    // Whatever was buffered before the failure stays within kMaxLine.
    QVERIFY(endless.bufferedBytes() <= kMaxLine);

    ResponseAssembler absurd;
    // 43 is the header's length; the 20-digit count overflows 64 bits.
    absurd.feed("* 1 FETCH (BODY[] {99999999999999999999}\r\n", 43);
    QVERIFY(absurd.failed());

    // literalAtLineEnd returns the count of a {n} or {n+} that ends the given bytes, and -1 when
    // there is none.
    QCOMPARE(literalAtLineEnd("x {12}", 6), 12);
    QCOMPARE(literalAtLineEnd("x {12+}", 7), 12);
    QCOMPARE(literalAtLineEnd("x {}", 4), -1);
    QCOMPARE(literalAtLineEnd("x 12}", 5), -1);
    // A lone closing brace with nothing before it gives -1.
    QCOMPARE(literalAtLineEnd("}", 1), -1);
}

void TestImapParser::internalDates_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QDateTime>("expected");
    // 09:05:01 at +0200 is 07:05:01 UTC.
    QTest::newRow("positive offset") << QByteArray("07-Jul-2023 09:05:01 +0200")
                                     << QDateTime(QDate(2023, 7, 7), QTime(7, 5, 1), Qt::UTC);
    // 23:30 at -0130 is 01:00 UTC the next day, so the date moves to 2 February.
    QTest::newRow("space-padded day, negative")
        << QByteArray(" 1-Feb-1999 23:30:00 -0130") << QDateTime(QDate(1999, 2, 2), QTime(1, 0, 0), Qt::UTC);
    QTest::newRow("bad month") << QByteArray("07-Jux-2023 09:05:01 +0200") << QDateTime();
    // The parts are well formed, but 31 February does not exist.
    QTest::newRow("bad day") << QByteArray("31-Feb-2023 09:05:01 +0200") << QDateTime();
    // A zone offset whose minutes are 75 is refused.
    QTest::newRow("bad zone") << QByteArray("07-Jul-2023 09:05:01 +0275") << QDateTime();
    QTest::newRow("empty") << QByteArray() << QDateTime();
}

void TestImapParser::internalDates() {
    QFETCH(QByteArray, text);
    QFETCH(QDateTime, expected);
    const QDateTime got = parseInternalDate(text);
    // Validity is compared first, so invalid results are judged only on that.
    QCOMPARE(got.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(got.toUTC(), expected);
}

void TestImapParser::commandArguments() {
    QVERIFY(fitsQuoted("pa ss\"w\\rd"));
    // Each quote and backslash gets a backslash, and the whole value is put in quotes.
    QCOMPARE(quoted("pa ss\"w\\rd"), QByteArray("\"pa ss\\\"w\\\\rd\""));
    // What a quoted string cannot carry goes as a literal.
    QVERIFY(!fitsQuoted("p\xc3\xa4ss"));
    QVERIFY(!fitsQuoted("a\r\nb"));
    QVERIFY(!fitsQuoted(QByteArray("a\0b", 3)));
    // The quoted form reads back as the original.
    const QByteArray tricky = "\\\"\\\\\" x";
    qsizetype pos = 0;
    QCOMPARE(parseQuoted(quoted(tricky), pos), tricky);
}

void TestImapParser::mailboxNames_data() {
    QTest::addColumn<QString>("name");
    // wire is the name in IMAP's modified UTF-7 as sent to the server.
    QTest::addColumn<QByteArray>("wire");
    // Printable ASCII, brackets and slash included, passes through unchanged.
    QTest::newRow("gmail") << QStringLiteral("[Gmail]/All Mail") << QByteArray("[Gmail]/All Mail");
    // A literal ampersand is written as &-.
    QTest::newRow("ampersand") << QStringLiteral("A&B") << QByteArray("A&-B");
    QTest::newRow("umlaut") << QStringLiteral("Entwürfe") << QByteArray("Entw&APw-rfe");
    // Each run of non-ASCII characters goes in its own &...- group; the slash between runs stays
    // outside.
    QTest::newRow("cjk run") << QStringLiteral("~peter/mail/台北/日本語")
                             << QByteArray("~peter/mail/&U,BTFw-/&ZeVnLIqe-");
    // A character outside the BMP is written as its UTF-16 surrogate pair within one group.
    QTest::newRow("outside the BMP") << QStringLiteral("x😀") << QByteArray("x&2D3eAA-");
}

void TestImapParser::mailboxNames() {
    QFETCH(QString, name);
    QFETCH(QByteArray, wire);
    // Both directions are checked, so encoding and decoding must agree on every row.
    QCOMPARE(encodeMailboxName(name), wire);
    QCOMPARE(decodeMailboxName(wire), name);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication; the .moc include is needed because
// the Q_OBJECT class lives in this .cpp.
QTEST_GUILESS_MAIN(TestImapParser)
#include "test_imap_parser.moc"
