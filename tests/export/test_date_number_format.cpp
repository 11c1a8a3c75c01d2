/*
 * Checks DateNumberFormat, which turns a QLocale and Qt date and time patterns into a spreadsheet
 * number-format code, or into an empty string where the row expects no code. Each data row gives a
 * locale, a date pattern, an optional time pattern and the expected code. codes() calls the
 * two-argument form when the time is null and the three-argument form otherwise. The rows cover
 * separators and literals put in double quotes, the [$-409] prefix for C and en_US, and patterns
 * that must give no code.
 */
#include "DateNumberFormat.h"

#include <QtTest>

// The list's Qt date patterns as number-format codes, or none where a code could show other text.
class DateNumberFormatTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void codes_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time"); // null: the date alone
        QTest::addColumn<QString>("code");
        const QString none;
        const auto row = [](const char* name, const char* locale, const QString& date, const QString& time,
                            const QString& code) { QTest::newRow(name) << locale << date << time << code; };
        // Worked case: separators become quoted literals, MM turns into mm and HH into hh, and the
        // date and time are joined by a quoted space.
        row("C", "C", "d MMM yyyy", "HH:mm:ss", R"([$-409]d" "mmm" "yyyy" "hh":"mm":"ss)");
        row("C, midnight", "C", "d MMM yyyy", none, R"([$-409]d" "mmm" "yyyy)");
        row("en_US", "en_US", "M/d/yy", "h:mm:ss AP", R"([$-409]m"/"d"/"yy" "h":"mm":"ss" "AM/PM)");
        row("de_DE", "de_DE", "dd.MM.yy", "HH:mm:ss", R"(dd"."mm"."yy" "hh":"mm":"ss)");
        row("ja_JP", "ja_JP", "yyyy/MM/dd", "H時mm分ss秒", R"(yyyy"/"mm"/"dd" "h"時"mm"分"ss"秒")");
        // Qt's quoted 'o''clock' becomes the literal o'clock, and the trailing '' becomes a single
        // quote inside the quotes.
        row("quotes", "C", "d 'o''clock' M ''", none, R"(d" o'clock "m" '")");
        row("double quote", "C", R"(d "M")", none, none);
        row("backslash", "C", R"(d\M)", none, none);
        row("fields that would join", "C", "yyyyyy", none, none);
        // The expected code keeps the third y of yyy and the d of the time pattern as literal
        // text.
        row("letters of the other kind", "C", "yyy dd", "hh 'x' d", R"(yy"y "dd" "hh" x d")");
        row("French names", "fr_FR", "d MMM yyyy", none, none);
        row("Arabic digits", "ar_EG", "d/M/yyyy", none, none);
        row("24-hour beside AM/PM", "en_US", "M/d/yy", "H:mm:ss AP", none);
        row("lower-case am/pm", "en_US", "M/d/yy", "h:mm:ss ap", none);
        row("milliseconds", "C", "dd.MM.yy", "HH:mm:ss.zzz", none);
        row("month read as a minute", "C", "yyyy-MM", "ss", none);
        row("minute read as a month", "C", "yyyy", "mm HH", none);
    }
    void codes() {
        QFETCH(QString, locale);
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QString, code);
        const QLocale loc(locale);
        // A null time selects the date-only overload, so the "C, midnight" row exercises that
        // path.
        QCOMPARE(time.isNull() ? DateNumberFormat(loc, date) : DateNumberFormat(loc, date, time), code);
    }
};

QTEST_APPLESS_MAIN(DateNumberFormatTest)
#include "test_date_number_format.moc"
