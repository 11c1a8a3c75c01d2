/*
 * Checks two functions the range dialog relies on. ReadNumber turns typed text into a double by
 * taking the leading number and ignoring what follows it. RoundToInt32 rounds a double to an int
 * with ties going to even, and raises AppError number 6, "Overflow", outside the 32-bit range.
 * Data rows pair each input with its expected result, covering blanks inside numbers, signs,
 * exponents, hexadecimal and octal prefixes, infinities and inputs that read as zero.
 */
#include "AppError.h"
#include "NumberReading.h"

#include <QtTest>
#include <clocale>
#include <limits>

// The range dialog's lenient reading of a typed number, and the rounding of what it writes.
class NumberReadingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reads_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("whole") << "250" << 250.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("letters only") << "abc" << 0.0;
        QTest::newRow("negative") << "-3" << -3.0;
        QTest::newRow("plus sign") << "+7" << 7.0;
        QTest::newRow("leading number then letters") << "12abc" << 12.0;
        QTest::newRow("blank between digits") << "1 0" << 10.0;
        // Blanks and tabs are skipped anywhere, even after the sign and between digits: " \t- 4 2
        // . 5 " reads as -42.5.
        QTest::newRow("blanks everywhere") << " \t- 4 2 . 5 " << -42.5;
        QTest::newRow("period is the decimal point") << "249.5" << 249.5;
        // Only the period is a decimal point; the comma ends the number, so "2,5" reads as 2.
        QTest::newRow("comma stops reading") << "2,5" << 2.0;
        QTest::newRow("leading period") << ".5" << 0.5;
        QTest::newRow("lone period") << "." << 0.0;
        QTest::newRow("lone sign") << "-" << 0.0;
        // Reading stops at the second period, so only "1.2" is taken.
        QTest::newRow("second period stops") << "1.2.3" << 1.2;
        QTest::newRow("exponent") << "2.5E2" << 250.0;
        QTest::newRow("exponent with sign") << "25e-1" << 2.5;
        // A trailing e with no digits is dropped instead of spoiling the number before it.
        QTest::newRow("exponent without digits is left out") << "7e" << 7.0;
        // An exponent beyond the double range gives infinity with the sign kept, and a tiny one
        // gives zero; neither raises an error.
        QTest::newRow("beyond the doubles") << "1.5e400" << std::numeric_limits<double>::infinity();
        QTest::newRow("beyond the doubles, negative") << "-2e999" << -std::numeric_limits<double>::infinity();
        QTest::newRow("below the doubles") << "1e-400" << 0.0;
        QTest::newRow("hexadecimal") << "&HFF" << 255.0;
        QTest::newRow("hexadecimal lower case") << "&h1a" << 26.0;
        QTest::newRow("octal") << "&O17" << 15.0;
        // The digit 8 is not octal, so reading stops after 17, which is 1*8 + 7 = 15.
        QTest::newRow("octal stops at 8") << "&o178" << 15.0;
        QTest::newRow("ampersand alone") << "&" << 0.0;
        // After & only H or O, in either case, starts a prefix; any other letter makes the whole
        // text read as 0.
        QTest::newRow("ampersand other letter") << "&X12" << 0.0;
        QTest::newRow("full-width digits are no digits")
            << QString::fromUtf8("\xEF\xBC\x91\xEF\xBC\x92") << 0.0;
    }
    void reads() {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(ReadNumber(text), value);
    }

    // The previous locale name is copied before the change, because the pointer setlocale returns
    // may be overwritten by the next call.
    void periodIsDecimalPointInAnyLocale() {
        // A locale whose decimal separator is the comma must not change the reading.
        const char* previous = std::setlocale(LC_NUMERIC, nullptr);
        const QByteArray saved = previous ? QByteArray(previous) : QByteArray("C");
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
            QSKIP("no comma-decimal locale installed");
        const double v = ReadNumber(QStringLiteral("3.75"));
        // The locale is restored before QCOMPARE, because a failing compare returns from the
        // function and would leave the locale changed for the later tests.
        std::setlocale(LC_NUMERIC, saved.constData());
        QCOMPARE(v, 3.75);
    }

    void hugeExponentReadsAsInfinity() {
        QVERIFY(std::isinf(ReadNumber(QStringLiteral("1e999"))));
        QCOMPARE(ReadNumber(QStringLiteral("1e-999")), 0.0);
    }

    // Ties go to the even neighbour: 2.5 -> 2, 3.5 -> 4, -2.5 -> -2 and 0.5 -> 0. Values off the
    // tie round to the nearest, so 2.51 -> 3.
    void roundsHalfToEven_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("rounded");
        QTest::newRow("2.5") << 2.5 << 2;
        QTest::newRow("3.5") << 3.5 << 4;
        QTest::newRow("249.5") << 249.5 << 250;
        QTest::newRow("250.4") << 250.4 << 250;
        QTest::newRow("-2.5") << -2.5 << -2;
        QTest::newRow("0.5") << 0.5 << 0;
        QTest::newRow("2.51") << 2.51 << 3;
        // The int limits themselves must convert without overflow.
        QTest::newRow("largest") << 2147483647.0 << std::numeric_limits<int>::max();
        QTest::newRow("smallest") << -2147483648.0 << std::numeric_limits<int>::min();
    }
    void roundsHalfToEven() {
        QFETCH(double, value);
        QFETCH(int, rounded);
        QCOMPARE(RoundToInt32(value), rounded);
    }

    // Anything that rounds outside the int range must raise the overflow error. For example,
    // 2147483647.5 ties to the even 2147483648, which is one past the maximum.
    void overflowBeyond32Bits_data() {
        QTest::addColumn<double>("value");
        QTest::newRow("just above") << 2147483647.5;
        QTest::newRow("just below") << -2147483648.6;
        QTest::newRow("3e9") << 3e9;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    }
    void overflowBeyond32Bits() {
        QFETCH(double, value);
        try {
            RoundToInt32(value);
            QFAIL("no error");
        } catch (const AppError& e) {
            QCOMPARE(e.number(), 6L);
            QCOMPARE(e.description(), QStringLiteral("Overflow"));
        }
    }
};

// No QApplication is created, since these checks use no widgets.
QTEST_APPLESS_MAIN(NumberReadingTest)
#include "test_number_reading.moc"
