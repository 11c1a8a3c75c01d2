// The quick reading of plain mail shapes against the full MIME parser: wherever the quick reading
// takes a message, every field must come out the same; shapes it cannot vouch for go to the parser.
#include "Corpus.h"
#include "MimeDecode.h"

#include <QTest>

namespace {

// Walks the seven fields in a fixed order and returns only the first mismatch, quick value before
// full, each cut to 120 characters; an empty result means every field agrees.
QString Difference(const MailMessage& a, const MailMessage& b) {
    // The date is compared as its ISO text with milliseconds, so it fits the same pair of strings
    // as the text fields and a difference in milliseconds still counts.
    const std::pair<const char*, std::pair<QString, QString>> fields[] = {
        {"from", {a.from, b.from}},
        {"fromName", {a.fromName, b.fromName}},
        {"fromAddress", {a.fromAddress, b.fromAddress}},
        {"subject", {a.subject, b.subject}},
        {"date", {a.date.toString(Qt::ISODateWithMs), b.date.toString(Qt::ISODateWithMs)}},
        {"plainText", {a.plainText, b.plainText}},
        {"htmlText", {a.htmlText, b.htmlText}}};
    // A null string and an empty one compare equal in QString, so the isNull check is what reports
    // a field one decoder leaves null and the other sets to "".
    for (const auto& [name, pair] : fields)
        if (pair.first != pair.second || pair.first.isNull() != pair.second.isNull())
            return QStringLiteral("%1: quick \"%2\" / full \"%3\"")
                .arg(QLatin1String(name), pair.first.left(120), pair.second.left(120));
    return {};
}

// Messages spoilt in ways mail gets spoilt: LF line ends, cut short, a boundary line with junk.
QList<QByteArray> Spoilt(const QByteArray& raw) {
    // Variant with every CR LF turned into a bare LF.
    QByteArray lf = raw;
    lf.replace("\r\n", "\n");
    QByteArray junk = raw;
    // Finds the first CR LF followed by "--" that comes after the first blank line, so the search
    // starts in the body and skips any header text.
    const qsizetype b = junk.indexOf("\r\n--", junk.indexOf("\r\n\r\n"));
    if (b >= 0)
        junk.insert(junk.indexOf("\r\n", b + 2), " x");
    // Four variants per message: LF only, the first half, all but the last five bytes, and the
    // junk line; a 100-byte message gives cuts of 50 and 95 bytes.
    return {lf, raw.left(raw.size() / 2), raw.left(raw.size() - 5), junk};
}

} // namespace

class TestMimeOutline : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row is one list of messages and the least share of them the quick reading must take.
    void sameAsFullParser_data() {
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::addColumn<double>("leastTakenShare"); // of the messages, taken by the quick reading
        QList<QByteArray> edge, real, generated, spoilt;
        for (const Corpus::Sample& s : Corpus::EdgeCases())
            edge.append(s.raw);
        for (const Corpus::Sample& s : Corpus::RealWorldSamples())
            real.append(s.raw);
        generated = Corpus::GeneratedRange(1, 2000);
        // Indices 0, 5, … 1495 of the generated messages, each giving four variants: 1200 spoilt
        // messages from this loop.
        for (int i = 0; i < 300; ++i)
            spoilt += Spoilt(generated[i * 5]);
        // Then four more variants for every edge case and real-world sample.
        for (const QByteArray& raw : edge + real)
            spoilt += Spoilt(raw);
        QTest::newRow("edge cases") << edge << 0.6;
        QTest::newRow("real-world") << real << 0.35;
        // Every generated message must be taken; only one in ten of the spoilt ones need be.
        QTest::newRow("generated") << generated << 1.0;
        QTest::newRow("spoilt") << spoilt << 0.1;
    }
    void sameAsFullParser() {
        QFETCH(QList<QByteArray>, messages);
        QFETCH(double, leastTakenShare);
        // One fixed arrival time goes to both decoders, so anything either derives from it cannot
        // differ between them.
        const QDateTime arrival = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
        int taken = 0;
        for (qsizetype i = 0; i < messages.size(); ++i) {
            MailMessage quick;
            // A refused message is not compared, but it still counts against the share checked at
            // the end.
            if (!DecodeMessageQuickly(messages[i], arrival, &quick))
                continue;
            ++taken;
            const QString diff = Difference(quick, DecodeMessageFully(messages[i], arrival));
            // Stops at the first message that differs, printing its index, the field and its first
            // 600 bytes.
            if (!diff.isEmpty())
                QFAIL(qPrintable(QStringLiteral("message %1: %2\n%3")
                                     .arg(i)
                                     .arg(diff, QString::fromLatin1(messages[i].left(600)))));
        }
        // For example, a share of 0.35 over 200 messages needs at least 70 taken.
        QVERIFY2(taken >= leastTakenShare * messages.size(),
                 qPrintable(QStringLiteral("only %1 of %2 taken").arg(taken).arg(messages.size())));
    }

    // Shapes the quick reading must leave to the parser, each taken when the fault is mended.
    void refusals_data() {
        // Each row pairs a refused message with a mended one that differs from it only in the
        // fault.
        QTest::addColumn<QByteArray>("refused");
        QTest::addColumn<QByteArray>("mended");
        // Headers shared by every row, each line ended by CR LF but with no blank line after them,
        // so rows can append more headers.
        const QByteArray head =
            "From: A <a@example.com>\r\nSubject: S\r\nDate: Mon, 03 Jan 2022 09:00:00 +0100\r\n";
        // Closes the headers with the blank line and declares the boundary "b".
        const QByteArray mp = "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n";
        const QByteArray part = "Content-Type: text/plain\r\n\r\nhello\r\n";
        QTest::newRow("subject twice")
            << head + "Subject: T\r\n\r\nbody" << head + "X-Subject: T\r\n\r\nbody";
        QTest::newRow("bare LF in headers") << head + "X: y\n\r\nbody" << head + "X: y\r\n\r\nbody";
        QTest::newRow("bare CR in headers") << head + "Content-Type: text/plain\rX: y\r\n\r\nbody"
                                            << head + "Content-Type: text/plain\r\nX: y\r\n\r\nbody";
        QTest::newRow("NUL in headers")
            << head + "X: y" + QByteArray(1, '\0') + "z\r\n\r\nbody" << head + "X: yz\r\n\r\nbody";
        // The head alone has no blank line between headers and body; the mended one adds it.
        QTest::newRow("no empty line") << head << head + "\r\n";
        QTest::newRow("line without a name") << head + "oops\r\n\r\nbody" << head + "oo: ps\r\n\r\nbody";
        QTest::newRow("forwarded message")
            << head + "Content-Type: message/rfc822\r\n\r\n" + head + "\r\nbody" << head + "\r\nbody";
        QTest::newRow("digest") << head + "Content-Type: multipart/digest; boundary=b\r\n\r\n--b\r\n" + part +
                                       "--b--\r\n"
                                << head + "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n" + part +
                                       "--b--\r\n";
        QTest::newRow("never closed")
            << head + mp + "--b\r\n" + part << head + mp + "--b\r\n" + part + "--b--\r\n";
        // The mended row has a space after the boundary instead of "x".
        QTest::newRow("junk after boundary") << head + mp + "--b\r\n" + part + "--bx\r\n" + part + "--b--"
                                             << head + mp + "--b\r\n" + part + "--b \r\n" + part + "--b--";
        QTest::newRow("8-bit boundary")
            << head + "Content-Type: multipart/mixed; boundary=\"b\xd3\"\r\n\r\n--b\r\n" + part + "--b--\r\n"
            << head + mp + "--b\r\n" + part + "--b--\r\n";
        QTest::newRow("no boundary") << head + "Content-Type: multipart/mixed\r\n\r\n--b\r\n" + part +
                                            "--b--\r\n"
                                     << head + mp + "--b\r\n" + part + "--b--\r\n";
        QTest::newRow("uuencode") << head + "Content-Transfer-Encoding: x-uuencode\r\n\r\nbegin 644 a\r\n"
                                  << head + "Content-Transfer-Encoding: 7bit\r\n\r\nbegin 644 a\r\n";
    }
    // The refused message must be turned down and the mended one taken and read as the full parser
    // reads it. For the refused message, DecodeMessage must give the same fields as the full
    // parser.
    void refusals() {
        QFETCH(QByteArray, refused);
        QFETCH(QByteArray, mended);
        MailMessage m;
        // No arrival time is given here; the one-argument DecodeMessageFully below is compared
        // against it.
        QVERIFY(!DecodeMessageQuickly(refused, {}, &m));
        QVERIFY(DecodeMessageQuickly(mended, {}, &m));
        QCOMPARE(Difference(m, DecodeMessageFully(mended)), QString());
        QCOMPARE(Difference(DecodeMessage(refused), DecodeMessageFully(refused)), QString());
    }
};

QTEST_GUILESS_MAIN(TestMimeOutline)
#include "test_mime_outline.moc"
