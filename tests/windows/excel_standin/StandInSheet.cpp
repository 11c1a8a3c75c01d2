/*
 * Reads and writes A1-style addresses, turns text put into a cell into a typed value the way an
 * English (United States) Excel would (text, number, boolean, formula, or a date serial with the
 * format it implies), keeps formats per cell and per column, measures autofit widths, and writes a
 * sheet as JSON. Interpret is the entry point for values. Sheet::FormatAt resolves a cell's format
 * from the cell first, then its column, then "General", and both AutoFit and SheetJson depend on
 * it. JsonString is shared with the server's result writer.
 */
#include "StandInSheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cwctype>
#include <regex>

namespace standin {

namespace {
// One side of an address: a column, a row, or both.
struct Ref {
    // Zero means that side was not given: "C" leaves the row at zero and "7" leaves the column at
    // zero.
    int row = 0, column = 0;
};

// Reads an optional "$", letters for the column, another optional "$", then digits for the row.
// "$B$12" gives column 2 and row 12. An empty string fails because neither part is present.
// Checking the row against kMaxRows inside the digit loop stops long digit strings from
// overflowing.
bool ParseRef(const std::wstring& s, Ref& ref) {
    size_t i = 0;
    if (i < s.size() && s[i] == L'$')
        ++i;
    std::wstring letters;
    while (i < s.size() && std::iswalpha(s[i]))
        letters += s[i++];
    if (!letters.empty()) {
        ref.column = ColumnNumber(letters);
        if (ref.column == 0)
            return false;
        if (i < s.size() && s[i] == L'$')
            ++i;
    }
    if (i == s.size())
        return ref.column != 0;
    long row = 0;
    for (; i < s.size(); ++i) {
        if (!std::iswdigit(s[i]) || row > kMaxRows)
            return false;
        row = row * 10 + (s[i] - L'0');
    }
    if (row < 1 || row > kMaxRows)
        return false;
    ref.row = int(row);
    return true;
}

// Counts days from 1 January 1970 in the Gregorian calendar. Starting years in March puts the leap
// day at the end of a year. For 1 January 1970: y becomes 1969, era 4, yoe 369, doy 306, doe
// 135080, and 4·146097 + 135080 − 719468 = 0.
long long DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// m must be 1 to 12. ParseDate checks it before calling.
int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// Excel's day number: 1 is 1 January 1900, and Excel counts a 29 February 1900 that never was.
double Serial(int y, int m, int d) {
    // Counting from 30 December 1899 and taking one off for January and February of 1900 gives the
    // first day of 1900 as 1, while the first day of March 1900 stays at 61. That matches Excel's
    // count with its extra day.
    const long long days = DaysFromCivil(y, m, d) - DaysFromCivil(1899, 12, 30);
    return double(y == 1900 && m <= 2 ? days - 1 : days);
}

int CurrentYear() {
    const std::time_t now = std::time(nullptr);
    const std::tm* tm = std::localtime(&now);
    // localtime can return null, and then a fixed year is used.
    return tm ? tm->tm_year + 1900 : 2024;
}

// Two-digit years as Excel reads them: 00-29 in this century, 30-99 in the last.
int FullYear(const std::wstring& digits) {
    // Three or more digits are taken as they stand. "29" becomes 2029 and "30" becomes 1930. The
    // patterns pass only two or four digits.
    const int y = std::stoi(digits);
    if (digits.size() > 2)
        return y;
    return y < 30 ? 2000 + y : 1900 + y;
}

// Only the first three letters count, so "Sep", "Sept" and "September" all give 9. Unknown names
// give 0, which ParseDate's month check rejects.
int MonthFromName(const std::wstring& name) {
    static const wchar_t* names[] = {L"jan", L"feb", L"mar", L"apr", L"may", L"jun",
                                     L"jul", L"aug", L"sep", L"oct", L"nov", L"dec"};
    std::wstring lower = name.substr(0, 3);
    for (auto& ch : lower)
        ch = wchar_t(std::towlower(ch));
    for (int i = 0; i < 12; ++i)
        if (lower == names[i])
            return i + 1;
    return 0;
}

// Four groups: hour, minute, optional seconds, optional AM/PM. DayFraction reads them at i to i+3,
// and each date pattern carries this as an optional tail.
const std::wstring kTime = LR"((\d{1,2}):(\d{2})(?::(\d{2}))?(?:\s*([AaPp][Mm]))?)";

// A time of day from the parts kTime captured (first at index i); -1 when out of range.
double DayFraction(const std::wsmatch& m, size_t i, bool& twelveHour, bool& seconds) {
    int h = std::stoi(m[i].str());
    const int min = std::stoi(m[i + 1].str());
    const int s = m[i + 2].matched ? std::stoi(m[i + 2].str()) : 0;
    seconds = m[i + 2].matched;
    twelveHour = m[i + 3].matched;
    // On the 12-hour clock, 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15. Hours 0 and 13
    // and above are rejected.
    if (twelveHour) {
        if (h < 1 || h > 12)
            return -1;
        const bool pm = std::towlower(m[i + 3].str()[0]) == L'p';
        h = h % 12 + (pm ? 12 : 0);
    }
    if (h > 23 || min > 59 || s > 59)
        return -1;
    // 6:00 gives 21600 / 86400 = 0.25.
    return (h * 3600 + min * 60 + s) / 86400.0;
}

// Dates and times as an English (United States) Excel reads them, with the format it then sets.
bool ParseDate(const std::wstring& text, double& serial, std::wstring& format) {
    // Every date pattern has three date groups, even mdy with its optional year, so their time
    // groups start at 4. timeOnly's start at 1.
    static const std::wregex mdy(LR"(^(\d{1,2})/(\d{1,2})(?:/(\d{2}|\d{4}))?(?:\s+)" + kTime + LR"()?$)");
    static const std::wregex ymd(LR"(^(\d{4})[-/](\d{1,2})[-/](\d{1,2})(?:\s+)" + kTime + LR"()?$)");
    static const std::wregex dmy(LR"(^(\d{1,2})-([A-Za-z]{3,9})-(\d{2}|\d{4})(?:\s+)" + kTime + LR"()?$)");
    static const std::wregex timeOnly(L"^" + kTime + L"$");
    std::wsmatch m;
    int y = 0, mo = 0, d = 0;
    size_t timeAt = 4;
    if (std::regex_match(text, m, mdy)) {
        mo = std::stoi(m[1].str());
        d = std::stoi(m[2].str());
        y = m[3].matched ? FullYear(m[3].str()) : CurrentYear();
    } else if (std::regex_match(text, m, ymd)) {
        y = std::stoi(m[1].str());
        mo = std::stoi(m[2].str());
        d = std::stoi(m[3].str());
    } else if (std::regex_match(text, m, dmy)) {
        d = std::stoi(m[1].str());
        mo = MonthFromName(m[2].str());
        y = FullYear(m[3].str());
    } else if (std::regex_match(text, m, timeOnly)) {
        timeAt = 1;
    } else {
        return false;
    }
    bool twelveHour = false, seconds = false;
    double fraction = 0;
    // The hour group alone shows whether a time was given.
    const bool hasTime = m[timeAt].matched;
    if (hasTime && (fraction = DayFraction(m, timeAt, twelveHour, seconds)) < 0)
        return false;
    const std::wstring timeFormat =
        std::wstring(L"h:mm") + (seconds ? L":ss" : L"") + (twelveHour ? L" AM/PM" : L"");
    // A time alone is a fraction of a day in [0, 1) with only the time format.
    if (timeAt == 1) {
        serial = fraction;
        format = timeFormat;
        return true;
    }
    // Rejects month 0 from an unknown name, days such as 2/30, and years outside 1900 to 9999.
    if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || y < 1900 || y > 9999)
        return false;
    serial = Serial(y, mo, d) + fraction;
    // "1/2/03 4:05 PM" gives 2 January 2003 plus 58200/86400, with format "m/d/yyyy h:mm AM/PM".
    format = hasTime ? L"m/d/yyyy " + timeFormat : L"m/d/yyyy";
    return true;
}

// Accepts an optional sign, digits (either plain or correctly grouped in threes by commas),
// optional decimals, an optional exponent and an optional trailing "%", with spaces around.
// "1,234" gives 1234, "12.5%" gives 0.125, and "1,23" fails.
bool ParseNumber(const std::wstring& text, double& value) {
    static const std::wregex number(
        LR"(^\s*([+-]?)((?:\d{1,3}(?:,\d{3})+|\d*)(?:\.\d*)?(?:[eE][+-]?\d+)?)(%?)\s*$)");
    std::wsmatch m;
    if (!std::regex_match(text, m, number))
        return false;
    std::wstring digits = m[2].str();
    // Rejects matches the pattern lets through but stod cannot read: "", ".", "e5", ".e5". Because
    // of the none_of test, digits[0] is only read when digits is not empty.
    if (std::none_of(digits.begin(), digits.end(), [](wchar_t c) { return std::iswdigit(c); }) ||
        (!std::iswdigit(digits[0]) && !(digits[0] == L'.' && digits.size() > 1 && std::iswdigit(digits[1]))))
        return false;
    digits.erase(std::remove(digits.begin(), digits.end(), L','), digits.end());
    // The "%?" group always takes part, so its length decides the division.
    value = std::stod(digits) * (m[1].str() == L"-" ? -1 : 1) / (m[3].matched && m[3].length() ? 100 : 1);
    return true;
}

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
    const std::wstring bs(b);
    return a.size() == bs.size() && std::equal(a.begin(), a.end(), bs.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

// 17 significant digits let a double read back unchanged from the JSON.
std::string Number(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}
} // namespace

// Reads letters as a base-26 number with no zero digit: "A" is 1, "Z" is 26, "AB" is 1·26 + 2 =
// 28. Zero means invalid: empty, more than 3 letters, non-ASCII, or beyond kMaxColumns.
int ColumnNumber(const std::wstring& letters) {
    if (letters.empty() || letters.size() > 3)
        return 0;
    int column = 0;
    for (wchar_t ch : letters) {
        if (!std::iswalpha(ch) || ch > 0x7f)
            return 0;
        column = column * 26 + (std::towupper(ch) - L'A' + 1);
    }
    return column <= kMaxColumns ? column : 0;
}

// The inverse of ColumnNumber. 28 gives 'B' from (27 % 26), then column 27 / 26 = 1 gives 'A', so
// "AB". Zero gives an empty string.
std::wstring ColumnLetters(int column) {
    std::wstring letters;
    for (; column > 0; column = (column - 1) / 26)
        letters.insert(letters.begin(), wchar_t(L'A' + (column - 1) % 26));
    return letters;
}

std::wstring CellName(int row, int column) {
    return ColumnLetters(column) + std::to_wstring(row);
}

// A single reference must name both a column and a row. In a range, both sides must take the same
// form: cells, whole columns ("B:D") or whole rows ("1:3"). Mixed forms fail. Corners are sorted,
// so "C3:A1" covers A1 to C3, and a missing dimension spans the whole sheet.
bool ParseAddress(const std::wstring& address, Area& area) {
    const size_t colon = address.find(L':');
    Ref a, b;
    if (colon == std::wstring::npos) {
        if (!ParseRef(address, a) || a.row == 0 || a.column == 0)
            return false;
        area = {a.row, a.column, a.row, a.column};
        return true;
    }
    if (!ParseRef(address.substr(0, colon), a) || !ParseRef(address.substr(colon + 1), b))
        return false;
    if ((a.row == 0) != (b.row == 0) || (a.column == 0) != (b.column == 0))
        return false;
    area.top = a.row ? std::min(a.row, b.row) : 1;
    area.bottom = a.row ? std::max(a.row, b.row) : kMaxRows;
    area.left = a.column ? std::min(a.column, b.column) : 1;
    area.right = a.column ? std::max(a.column, b.column) : kMaxColumns;
    return true;
}

// A single cell prints one name. A cell from A1 to B3 with absolute set prints "$A$1:$B$3".
std::wstring AreaName(const Area& area, bool absolute) {
    const std::wstring d = absolute ? L"$" : L"";
    auto name = [&](int row, int column) { return d + ColumnLetters(column) + d + std::to_wstring(row); };
    if (area.top == area.bottom && area.left == area.right)
        return name(area.top, area.left);
    return name(area.top, area.left) + L":" + name(area.bottom, area.right);
}

// Looks for a date or time letter outside quoted text, outside the character after \, _ or *, and
// outside bracketed sections. A bracket counts only when it starts with h, m or s. "yyyy-mm-dd" is
// a date format, while "0.00", "[Red]0" and a quoted "d" are not. An unclosed quote counts as not
// a date format.
bool IsDateFormat(const std::wstring& format) {
    if (format.empty() || EqualsNoCase(format, L"General") || format == L"@")
        return false;
    for (size_t i = 0; i < format.size(); ++i) {
        const wchar_t ch = format[i];
        if (ch == L'"') {
            i = format.find(L'"', i + 1);
            if (i == std::wstring::npos)
                return false;
        } else if (ch == L'\\' || ch == L'_' || ch == L'*') {
            ++i;
        } else if (ch == L'[') {
            const size_t end = format.find(L']', i);
            const std::wstring inside = format.substr(i + 1, end == std::wstring::npos ? 0 : end - i - 1);
            if (!inside.empty() && std::wcschr(L"hHmMsS", inside[0]))
                return true; // elapsed time: [h]:mm
            i = end == std::wstring::npos ? format.size() : end;
        } else if (std::wcschr(L"dDmMyYhHsS", ch)) {
            return true;
        }
    }
    return false;
}

// The order of tests matters. The "@" format keeps the text as it is. A leading apostrophe makes
// text with the apostrophe dropped and prefix set. "=" or "@" start a formula, with "@" turned
// into "=". Numbers come before the sign rule, so "-5" is a number but "-A1" becomes "=-A1". Then
// TRUE or FALSE in any case, then dates, and anything left is text.
Typed Interpret(const std::wstring& text, const std::wstring& format) {
    Typed t;
    Cell& c = t.cell;
    // Empty text returns t with its defaults untouched.
    if (text.empty())
        return t;
    if (format == L"@") {
        c.kind = Kind::Text;
        c.text = text;
        return t;
    }
    const wchar_t first = text[0];
    if (first == L'\'') {
        c.kind = Kind::Text;
        c.text = text.substr(1);
        c.prefix = true;
    } else if (first == L'=' || first == L'@') {
        c.kind = Kind::Formula;
        c.text = first == L'=' ? text : L"=" + text.substr(1);
    } else if (ParseNumber(text, c.number)) {
        c.kind = Kind::Number;
    } else if (first == L'+' || first == L'-') {
        c.kind = Kind::Formula;
        c.text = L"=" + text;
    } else if (EqualsNoCase(text, L"TRUE") || EqualsNoCase(text, L"FALSE")) {
        c.kind = Kind::Boolean;
        c.number = EqualsNoCase(text, L"TRUE");
    } else if (ParseDate(text, c.number, t.dateFormat)) {
        c.kind = Kind::Number;
    } else {
        c.kind = Kind::Text;
        c.text = text;
    }
    return t;
}

// Approximates the text a cell shows, for measuring widths. Date-formatted numbers are as wide as
// their format without quotes and backslashes, so "m/d/yyyy" counts as 8. Other numbers use 15
// significant digits, so 0.1+0.2 shows "0.3". Text, formulas and any other kind show their text.
std::wstring Shown(const Cell& cell, const std::wstring& format) {
    switch (cell.kind) {
    case Kind::Empty:
        return {};
    case Kind::Boolean:
        return cell.number ? L"TRUE" : L"FALSE";
    case Kind::Number:
        if (IsDateFormat(format)) {
            std::wstring shown; // as wide as its format without quotes and escapes
            for (wchar_t ch : format)
                if (ch != L'"' && ch != L'\\')
                    shown += ch;
            return shown;
        } else {
            wchar_t buffer[40];
            std::swprintf(buffer, 40, L"%.15g", cell.number);
            return buffer;
        }
    default:
        return cell.text;
    }
}

// An empty cell format means the cell inherits its column's format.
std::wstring Sheet::FormatAt(int row, int column) const {
    const auto cell = cells.find({row, column});
    if (cell != cells.end() && !cell->second.format.empty())
        return cell->second.format;
    const auto col = columnFormats.find(column);
    return col != columnFormats.end() ? col->second : L"General";
}

// A whole-column area stores the format per column and clears the cell formats inside it, so those
// cells inherit it through FormatAt. Any other area writes each cell through operator[], which
// adds an entry for any cell not yet present.
void Sheet::SetFormat(const Area& area, const std::wstring& format) {
    if (area.top == 1 && area.bottom == kMaxRows) {
        // Whole columns: the columns take the format, and so does every cell already in them.
        for (int c = area.left; c <= area.right; ++c)
            columnFormats[c] = format;
        for (auto& [at, cell] : cells)
            if (area.contains(at.first, at.second))
                cell.format.clear();
        return;
    }
    for (int r = area.top; r <= area.bottom; ++r)
        for (int c = area.left; c <= area.right; ++c)
            cells[{r, c}].format = format;
}

// Each column's width is its longest line of shown text in characters, capped at 255, so
// "ab\ncdef" gives 4. Only columns with non-empty cells in the area get an entry, and other
// columns keep their earlier width.
void Sheet::AutoFit(const Area& area) {
    std::map<int, int> widest;
    for (const auto& [at, cell] : cells) {
        if (!area.contains(at.first, at.second) || cell.kind == Kind::Empty)
            continue;
        const std::wstring shown = Shown(cell, FormatAt(at.first, at.second));
        size_t longest = 0, start = 0;
        for (size_t end; (end = shown.find(L'\n', start)) != std::wstring::npos; start = end + 1)
            longest = std::max(longest, end - start);
        longest = std::max(longest, shown.size() - start);
        int& w = widest[at.second];
        w = std::max(w, int(std::min<size_t>(longest, 255)));
    }
    for (const auto& [column, width] : widest)
        fitted[column] = width;
}

std::string JsonString(const std::wstring& text) {
    std::string out = "\"";
    for (wchar_t ch : text) {
        if (ch == L'"' || ch == L'\\') {
            out += '\\';
            out += char(ch);
        } else if (ch >= 0x20 && ch < 0x7f) {
            out += char(ch);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(ch) & 0xffff);
            out += buffer;
        }
    }
    return out + "\"";
}

std::string SheetJson(const Sheet& sheet) {
    // The table is indexed by int(cell.kind), so its order has to follow the order of Kind's
    // values.
    static const char* kinds[] = {"empty", "text", "number", "boolean", "formula", "error"};
    std::string out = "\"cells\": [";
    bool first = true;
    for (const auto& [at, cell] : sheet.cells) {
        if (cell.kind == Kind::Empty)
            continue;
        const std::wstring format = sheet.FormatAt(at.first, at.second);
        // A number under a date format is reported with type "date" and keeps its serial as the
        // value.
        const bool date = cell.kind == Kind::Number && IsDateFormat(format);
        out += first ? "\n" : ",\n";
        first = false;
        out += "  {\"cell\": " + JsonString(CellName(at.first, at.second)) +
               ", \"row\": " + std::to_string(at.first) + ", \"column\": " + std::to_string(at.second) +
               ", \"type\": \"" + (date ? "date" : kinds[int(cell.kind)]) + "\", \"value\": ";
        if (cell.kind == Kind::Number)
            out += Number(cell.number);
        else if (cell.kind == Kind::Boolean)
            out += cell.number ? "true" : "false";
        else
            out += JsonString(cell.text);
        out += ", \"format\": " + JsonString(format);
        if (cell.prefix)
            out += ", \"prefix\": true";
        out += "}";
    }
    // Autofit widths are keyed by column letters.
    out += "],\n\"autofit\": {";
    first = true;
    for (const auto& [column, width] : sheet.fitted) {
        out += (first ? "" : ", ") + JsonString(ColumnLetters(column)) + ": " + std::to_string(width);
        first = false;
    }
    return out + "}";
}

} // namespace standin
