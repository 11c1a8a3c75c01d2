#pragma once
#include <QLocale>
#include <QString>
#include <QStringView>

// The spreadsheet number-format code that shows a date cell as the list writes its date: the date
// pattern alone, or the date pattern, a space and the time pattern (Qt patterns, written with locale).
//
// Empty when no code shows exactly the same text for every date from 1900 on and every whole second:
// digits other than 0-9, day or month names other than the English ones, AM/PM other than "AM" and
// "PM" or beside a 24-hour hour, fractions of a second, a time zone, a quote or backslash in the
// literal text, two fields with nothing between them that the code would run together, or a minute
// that spreadsheet programs would read as a month (or the reverse). A cell then keeps the text.
QString DateNumberFormat(const QLocale& locale, QStringView datePattern);
QString DateNumberFormat(const QLocale& locale, QStringView datePattern, QStringView timePattern);
