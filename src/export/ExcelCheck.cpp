#include "ExcelCheck.h"

#include "MessageBoxes.h"
#include "SpreadsheetAutomation.h"
#include "SpreadsheetHandOver.h"

void CheckExcel() {
    bool available = false;
    try {
        // Released at once, invisible and without a workbook: nothing is written, and Excel (where
        // its automation answers) quits by itself. The workbook writer needs a program for its files.
        const auto app = Spreadsheet::CreateObject(QStringLiteral("Excel.Application"));
        available = app && (app->IsProgram() || Spreadsheet::FindSpreadsheetProgram().has_value());
    } catch (...) {
        available = false;
    }
    if (!available)
        MsgBox(QStringLiteral(
            "Excel is not installed on this computer. You need to have it installed to use this software."));
}
