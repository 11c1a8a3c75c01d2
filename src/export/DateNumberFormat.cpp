#include "DateNumberFormat.h"

#include <QList>

#include <array>

namespace {

enum class Field { Literal, Day, Month, Year, Hour12, Hour24, Minute, Second, AmPm, Inexact };

struct Token {
    Field field = Field::Literal;
    int count = 0; // letters of the field: "dd" is Day, 2
    QString text;  // a literal's text
};

// The names a spreadsheet program shows for the English locale code the format then carries.
constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};
constexpr std::array<const char*, 7> kDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                              "Friday", "Saturday", "Sunday"}; // Qt counts from Monday
constexpr auto kEnglishCode = "[$-409]";
constexpr qsizetype kMaxCodeLength = 255;

bool EnglishNames(const QLocale& locale, Field field, int count) {
    const auto format = count == 3 ? QLocale::ShortFormat : QLocale::LongFormat;
    auto matches = [&](const QString& name, const char* english) {
        const QString full = QString::fromLatin1(english);
        return name == (count == 3 ? full.left(3) : full);
    };
    if (field == Field::Month) {
        for (int m = 1; m <= 12; ++m)
            if (!matches(locale.monthName(m, format), kMonths[m - 1]))
                return false;
    } else {
        for (int d = 1; d <= 7; ++d)
            if (!matches(locale.dayName(d, format), kDays[d - 1]))
                return false;
    }
    return true;
}

// A quoted literal read as Qt reads it: "''" is a quote, in or out of quotes; an open quote runs to the end.
QString ReadQuoted(QStringView p, qsizetype& i) {
    ++i;
    if (i == p.size())
        return {};
    if (p[i] == u'\'') {
        ++i;
        return QStringLiteral("'");
    }
    QString out;
    while (i < p.size()) {
        if (p[i] != u'\'') {
            out += p[i++];
        } else if (i + 1 < p.size() && p[i + 1] == u'\'') {
            out += u'\'';
            i += 2;
        } else {
            break;
        }
    }
    if (i < p.size())
        ++i;
    return out;
}

void AddLiteral(QList<Token>& tokens, const QString& text) {
    if (text.isEmpty())
        return;
    if (tokens.isEmpty() || tokens.last().field != Field::Literal)
        tokens.append(Token{});
    tokens.last().text += text;
}

// The fields and literals of a Qt date or time pattern. Letters of the other kind are literal text,
// as Qt writes them for a date alone or a time alone.
QList<Token> Tokens(QStringView p, bool time) {
    bool ampm = false; // Qt's hours count to 12 when any unquoted "a" or "A" is in the pattern
    for (qsizetype i = 0; time && i < p.size();) {
        if (p[i] == u'\'') {
            ReadQuoted(p, i);
            continue;
        }
        ampm = ampm || p[i] == u'a' || p[i] == u'A';
        ++i;
    }
    QList<Token> tokens;
    for (qsizetype i = 0; i < p.size();) {
        if (p[i] == u'\'') {
            AddLiteral(tokens, ReadQuoted(p, i));
            continue;
        }
        const QChar c = p[i];
        qsizetype run = 1;
        while (i + run < p.size() && p[i + run] == c)
            ++run;
        Token t;
        int take = int(std::min<qsizetype>(run, 2));
        if (time) {
            switch (c.unicode()) {
            case u'h':
                t.field = ampm ? Field::Hour12 : Field::Hour24;
                break;
            case u'H':
                t.field = ampm ? Field::Inexact : Field::Hour24;
                break;
            case u'm':
                t.field = Field::Minute;
                break;
            case u's':
                t.field = Field::Second;
                break;
            case u'A': // only "AP", the upper-case AM/PM the locales' patterns use
                t.field = i + 1 < p.size() && p[i + 1] == u'P' ? Field::AmPm : Field::Inexact;
                take = 2;
                break;
            case u'a':
            case u'z':
            case u't':
                t.field = Field::Inexact;
                break;
            default:
                break;
            }
        } else {
            switch (c.unicode()) {
            case u'd':
                t.field = Field::Day;
                take = int(std::min<qsizetype>(run, 4));
                break;
            case u'M':
                t.field = Field::Month;
                take = int(std::min<qsizetype>(run, 4));
                break;
            case u'y': // "yyyy" or "yy"; a lone "y" is literal
                take = run >= 4 ? 4 : run >= 2 ? 2 : 1;
                t.field = take > 1 ? Field::Year : Field::Literal;
                break;
            default:
                break;
            }
        }
        if (t.field == Field::Literal) {
            take = int(run);
            AddLiteral(tokens, QString(take, c));
        } else {
            t.count = take;
            tokens.append(t);
        }
        i += take;
    }
    return tokens;
}

// Spreadsheet programs read "m" as minutes right after an hour or right before seconds, literals
// between them not counting; everywhere else as a month.
bool ReadAsMinute(const QList<Token>& tokens, qsizetype at) {
    qsizetype before = at - 1;
    while (before >= 0 && tokens[before].field == Field::Literal)
        --before;
    qsizetype after = at + 1;
    while (after < tokens.size() && tokens[after].field == Field::Literal)
        ++after;
    return (before >= 0 &&
            (tokens[before].field == Field::Hour12 || tokens[before].field == Field::Hour24)) ||
           (after < tokens.size() && tokens[after].field == Field::Second);
}

QString Code(const QLocale& locale, const QList<Token>& tokens) {
    if (locale.zeroDigit() != QStringLiteral("0"))
        return {};
    QString code;
    bool english = false;
    bool anyField = false;
    char16_t last = 0; // the letter of a field just before, which a field of the same letter would join
    for (qsizetype k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        char16_t letter = 0;
        switch (t.field) {
        case Field::Literal:
            // Quoted whole. Spreadsheet programs differ on a backslash or a quote inside quotes, and no
            // locale's pattern has either.
            if (t.text.contains(u'"') || t.text.contains(u'\\'))
                return {};
            code += u'"' + t.text + u'"';
            last = 0;
            continue;
        case Field::Inexact:
            return {};
        case Field::Day:
            letter = u'd';
            break;
        case Field::Year:
            letter = u'y';
            break;
        case Field::Hour12:
        case Field::Hour24:
            letter = u'h';
            break;
        case Field::Second:
            letter = u's';
            break;
        case Field::Minute:
            if (!ReadAsMinute(tokens, k))
                return {};
            letter = u'm';
            break;
        case Field::Month:
            if (t.count <= 2 && ReadAsMinute(tokens, k))
                return {};
            letter = u'm';
            break;
        case Field::AmPm:
            if (locale.amText().toUpper() != QStringLiteral("AM") ||
                locale.pmText().toUpper() != QStringLiteral("PM"))
                return {};
            code += QStringLiteral("AM/PM");
            english = true;
            last = 0;
            anyField = true;
            continue;
        }
        if (letter == last)
            return {};
        code += QString(t.count, QChar(letter));
        last = letter;
        if ((t.field == Field::Day || t.field == Field::Month) && t.count >= 3) {
            if (!EnglishNames(locale, t.field, t.count))
                return {};
            english = true;
        }
        anyField = true;
    }
    if (english)
        code.prepend(QLatin1String(kEnglishCode));
    if (!anyField || code.size() > kMaxCodeLength)
        return {};
    return code;
}

} // namespace

QString DateNumberFormat(const QLocale& locale, QStringView datePattern) {
    return Code(locale, Tokens(datePattern, false));
}

QString DateNumberFormat(const QLocale& locale, QStringView datePattern, QStringView timePattern) {
    QList<Token> tokens = Tokens(datePattern, false);
    AddLiteral(tokens, QStringLiteral(" "));
    for (const Token& t : Tokens(timePattern, true)) {
        if (t.field == Field::Literal)
            AddLiteral(tokens, t.text);
        else
            tokens.append(t);
    }
    return Code(locale, tokens);
}
