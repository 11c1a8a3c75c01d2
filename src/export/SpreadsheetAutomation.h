#pragma once
#include <QDate>
#include <QString>
#include <QStringView>
#include <QTime>
#include <functional>
#include <memory>

// The spreadsheet application object the export drives. On Windows where Excel is registered, it is
// Excel itself, driven through its automation (ExcelServerWindows.cpp); elsewhere each object builds
// its workbooks with libxlsxwriter, and when the last reference to the application and its workbooks
// is dropped, every workbook of a visible application is written as .xlsx and handed to the desktop's
// spreadsheet program (see SpreadsheetHandOver.h). A workbook of an application that never became
// visible is discarded, as an invisible spreadsheet program quits when its last client lets go.
//
// Cells are written row by row from the top: a row, once left, cannot be written again. This keeps
// memory flat however many rows are exported (only the current row, or block of rows, is held).
namespace Spreadsheet {

constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
constexpr double kMaxColumnWidth = 255.0; // characters, the format's widest column
constexpr int kMaxCellChars = 32767;

// Whether a date cell can hold the day: from 1 March 1900 (earlier serial numbers differ between
// spreadsheet programs) to the format's last day, 31 December 9999.
bool HoldsDate(QDate date);

class Server;
struct SheetData;

// One cell of a sheet: sheet.cells(row, column).setValue(text), or .setDate(...).
class Range {
public:
    Range(SheetData* sheet, int row, int column) : sheet_(sheet), row_(row), column_(column) {}
    // Stores the text as a text cell (never a formula). Throws AppError when the cell cannot hold it.
    void setValue(QStringView text) const;
    // Stores a date and time of day shown through numberFormat, a number-format code; the time keeps
    // whole seconds, as the shown texts have no fractions and a program could round one up.
    // shown is the text that code shows for it, which the column's auto-fit counts. Throws AppError
    // when the cell cannot hold it.
    void setDate(QDate date, QTime time, const QString& numberFormat, QStringView shown) const;

private:
    void check() const;

    SheetData* sheet_;
    int row_;
    int column_;
};

class Columns {
public:
    explicit Columns(SheetData* sheet) : sheet_(sheet) {}
    // Each column written so far gets the width of its longest shown text, capped at kMaxColumnWidth.
    void AutoFit() const;

private:
    SheetData* sheet_;
};

class Worksheet {
public:
    Worksheet(std::shared_ptr<Server> server, SheetData* sheet) : server_(std::move(server)), sheet_(sheet) {}
    Range cells(int row, int column) const { return Range(sheet_, row, column); }
    Spreadsheet::Columns Columns() const { return Spreadsheet::Columns(sheet_); }

private:
    std::shared_ptr<Server> server_; // keeps the sheet alive while this handle is held
    SheetData* sheet_;
};

class Workbook {
public:
    Workbook(std::shared_ptr<Server> server, SheetData* sheet) : server_(std::move(server)), sheet_(sheet) {}
    Worksheet ActiveSheet() const { return Worksheet(server_, sheet_); }

private:
    std::shared_ptr<Server> server_;
    SheetData* sheet_;
};

class WorkbookCollection {
public:
    explicit WorkbookCollection(std::shared_ptr<Server> server) : server_(std::move(server)) {}
    // A new workbook with one empty sheet. Throws AppError when its file cannot be prepared.
    std::shared_ptr<Workbook> Add();
    const std::shared_ptr<Server>& server() const { return server_; }

private:
    std::shared_ptr<Server> server_;
};

class Application {
public:
    explicit Application(std::shared_ptr<Server> server);
    WorkbookCollection& Workbooks() { return workbooks_; }
    void setVisible(bool visible);
    bool Visible() const;
    // True when this is the spreadsheet program itself (Excel), false for the workbook writer that
    // hands its files to a program.
    bool IsProgram() const;

private:
    WorkbookCollection workbooks_;
};

// Creates the application object for a programmatic identifier; only "Excel.Application" is known.
// Throws AppError 429 for any other, or whatever the installed factory throws.
std::shared_ptr<Application> CreateObject(const QString& progId);

// Test seam: replaces how CreateObject makes objects; returns the previous factory (empty = built-in).
using ObjectFactory = std::function<std::shared_ptr<Application>(const QString& progId)>;
ObjectFactory setObjectFactory(ObjectFactory factory);

} // namespace Spreadsheet
