#pragma once
// The stand-in's workbooks: cells as Excel keeps them (text, number, boolean, formula, error, each
// with its number format), and how Excel reads a text assigned to a cell. Plain C++, no COM.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace standin {

constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;

enum class Kind { Empty, Text, Number, Boolean, Formula, Error };

struct Cell {
    Kind kind = Kind::Empty;
    std::wstring text;   // text, formula or error text
    double number = 0;   // numbers and dates (a date is a number shown through a date format)
    bool prefix = false; // assigned with a leading apostrophe, which is not part of the text
    std::wstring format; // empty: the column's format, else General
};

// A rectangle of cells, 1-based and inclusive.
struct Area {
    int top = 1, left = 1, bottom = 1, right = 1;
    long long count() const { return (long long)(bottom - top + 1) * (right - left + 1); }
    bool contains(int row, int column) const {
        return row >= top && row <= bottom && column >= left && column <= right;
    }
};

// "E2", "$A$1:C3", "A:C" (whole columns), "2:5" (whole rows). False for anything else.
bool ParseAddress(const std::wstring& address, Area& area);
// A column's letters (5 -> "E"), a column's number from its letters (0 when not a column).
std::wstring ColumnLetters(int column);
int ColumnNumber(const std::wstring& letters);
std::wstring CellName(int row, int column);
// "E2" for one cell, "A1:C3" for more; absolute ("$A$1:$C$3") as Excel's Address property gives it.
std::wstring AreaName(const Area& area, bool absolute = false);

// Whether a number format shows numbers as dates or times.
bool IsDateFormat(const std::wstring& format);

// What Excel makes of a text assigned through Value or Value2 to a cell with this number format:
// under the text format "@" the text as it is; otherwise a leading apostrophe marks text (and is
// dropped), = + - @ start a formula, and number-, boolean- and date-looking texts become numbers,
// booleans and dates. A date read from the text also gives the format Excel sets on a General cell.
struct Typed {
    Cell cell;
    std::wstring dateFormat;
};
Typed Interpret(const std::wstring& text, const std::wstring& format);

// The text a cell shows, as far as the column's auto-fit needs it.
std::wstring Shown(const Cell& cell, const std::wstring& format);

struct Sheet {
    std::wstring name;
    std::map<std::pair<int, int>, Cell> cells; // by (row, column)
    std::map<int, std::wstring> columnFormats; // formats given to whole columns
    std::map<int, int> fitted;                 // column -> width in characters after AutoFit

    // The format a cell shows through: its own, its column's, or General.
    std::wstring FormatAt(int row, int column) const;
    void SetFormat(const Area& area, const std::wstring& format);
    void AutoFit(const Area& area);
};

struct Book {
    std::wstring name;
    std::vector<std::unique_ptr<Sheet>> sheets;
    size_t active = 0;
};

// A JSON string literal, ASCII only (every other UTF-16 unit escaped, so lone surrogates survive).
std::string JsonString(const std::wstring& text);
// The sheet's cells and fitted columns as JSON members ("cells": [...], "autofit": [...]).
std::string SheetJson(const Sheet& sheet);

} // namespace standin
