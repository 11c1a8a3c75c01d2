#pragma once
// What the application objects of SpreadsheetAutomation.h drive: a workbook writer that hands its
// files to the spreadsheet program (xlsx, every platform), or Excel itself through its automation
// (Windows, where Excel is registered). Private to the export.
#include <QDate>
#include <QString>
#include <QStringView>
#include <QTime>
#include <memory>

namespace Spreadsheet {

// One sheet. Rows are written from the top, and a row's cells from the left.
struct SheetData {
    virtual ~SheetData() = default;
    // A text cell, never a formula, a number or a date. text is not empty.
    virtual void setText(int row, int column, QStringView text) = 0;
    // A date cell: the day number serial, shown through numberFormat as shown.
    virtual void setDate(int row, int column, double serial, const QString& numberFormat,
                         QStringView shown) = 0;
    virtual void autoFit() = 0;

    int currentRow = 0; // the row being filled; rows above it are done
};

// A running application and its workbooks. Dropping the last reference to it ends the program's
// part: the workbooks of a visible application stay with the user, the others are discarded.
class Server {
public:
    virtual ~Server() = default;
    // A new workbook with one empty sheet, which lives as long as the server. Throws AppError.
    virtual SheetData* addWorkbook() = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool visible() const = 0;
    // True when the application is the spreadsheet program itself, which the user then works in;
    // false for the writer that hands its files to a program.
    virtual bool isProgram() const { return false; }
};

// The xlsx writer with the hand-over (SpreadsheetHandOver.h).
std::shared_ptr<Server> NewWorkbookWriter();
// What "Excel.Application" is on this platform: Excel through its automation where Excel is
// registered and starts (Windows), else the xlsx writer.
std::shared_ptr<Server> NewExcelServer();

// The day number a spreadsheet stores for a date and time of day (whole seconds), from 1 March 1900.
double DateSerial(QDate date, QTime time);

} // namespace Spreadsheet
