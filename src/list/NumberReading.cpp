#include "NumberReading.h"

#include "AppError.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

namespace {
bool IsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

int DigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return 99;
}

double ReadRadix(const QString& s, int pos, int radix) {
    double value = 0;
    for (; pos < s.size(); ++pos) {
        const int d = DigitValue(s[pos]);
        if (d >= radix)
            break;
        value = value * radix + d;
    }
    return value;
}
} // namespace

double ReadNumber(const QString& text) {
    QString s;
    s.reserve(text.size());
    for (QChar c : text)
        if (!IsBlank(c))
            s.append(c);

    if (s.size() >= 2 && s[0] == QLatin1Char('&')) {
        const QChar kind = s[1].toUpper();
        if (kind == QLatin1Char('H'))
            return ReadRadix(s, 2, 16);
        if (kind == QLatin1Char('O'))
            return ReadRadix(s, 2, 8);
        return 0;
    }

    // Collect the longest leading decimal number in the C locale's spelling, then convert it.
    std::string number;
    int i = 0;
    const int n = static_cast<int>(s.size());
    auto at = [&](int k) { return k < n ? s[k].unicode() : u'\0'; };
    if (at(i) == u'+' || at(i) == u'-')
        number += static_cast<char>(at(i++));
    bool digits = false;
    while (at(i) >= u'0' && at(i) <= u'9') {
        number += static_cast<char>(at(i++));
        digits = true;
    }
    if (at(i) == u'.') {
        number += '.';
        ++i;
        while (at(i) >= u'0' && at(i) <= u'9') {
            number += static_cast<char>(at(i++));
            digits = true;
        }
    }
    if (!digits)
        return 0;
    const char16_t e = at(i);
    if (e == u'e' || e == u'E' || e == u'd' || e == u'D') {
        int j = i + 1;
        std::string exponent = "e";
        if (at(j) == u'+' || at(j) == u'-')
            exponent += static_cast<char>(at(j++));
        bool expDigits = false;
        while (at(j) >= u'0' && at(j) <= u'9') {
            exponent += static_cast<char>(at(j++));
            expDigits = true;
        }
        if (expDigits)
            number += exponent;
    }
    // The period is the decimal point whatever the user's locale: from_chars reads the C spelling,
    // correctly rounded, on every platform. It takes no '+' and names no side of a range error, so the
    // sign is applied here and a number beyond the doubles goes to strtod in the locale's spelling.
    const bool negative = number[0] == '-';
    const std::size_t start = (number[0] == '+' || number[0] == '-') ? 1 : 0;
    double value = 0;
    if (std::from_chars(number.data() + start, number.data() + number.size(), value).ec ==
        std::errc::result_out_of_range) {
        std::string local = number.substr(start);
        const std::size_t point = local.find('.');
        if (point != std::string::npos)
            local.replace(point, 1, std::localeconv()->decimal_point);
        value = std::strtod(local.c_str(), nullptr); // infinity above the doubles, zero below
    }
    return negative ? -value : value;
}

int RoundToInt32(double value) {
    // nearbyint rounds to even in the default rounding mode.
    const double r = std::nearbyint(value);
    if (!(r >= std::numeric_limits<int>::min() && r <= std::numeric_limits<int>::max()))
        throw AppError(ErrorNumber::Overflow, QStringLiteral("Overflow"));
    return static_cast<int>(r);
}
