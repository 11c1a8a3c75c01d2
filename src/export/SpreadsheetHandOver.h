#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// How a finished workbook reaches the user's spreadsheet program.
namespace Spreadsheet {

struct OpenCommand {
    QString program;
    QStringList arguments; // the workbook's path is appended
    bool wait = false;     // run to its end (the test knob) or start detached (a desktop program)
    // Opens the file as a new, untitled document (LibreOffice's -n, and the test knob), so the file
    // itself is never saved into. Anything else gets a file in the documents folder to open.
    bool newDocument = true;
};

// The program that takes a finished workbook, in this order: the command in BRACKENLOOM_OPEN_WITH;
// LibreOffice, which opens the file as a template so the user gets a new untitled document; the
// desktop's default opener when a default application for .xlsx files is registered. None when
// nothing fits. Looking starts no spreadsheet program.
std::optional<OpenCommand> FindSpreadsheetProgram();

// The folder finished workbooks wait in for the spreadsheet program: readable by the user alone
// (mode 0700), under $XDG_RUNTIME_DIR, else under the user's cache folder. Created when missing.
QString HandOverFolder();

// Removes the workbooks of earlier exports from the hand-over folder (and any an older version of the
// program left in the temporary folder): the spreadsheet program has long read them. Files younger
// than a minute are kept, as a spreadsheet program still starting may not have read them yet.
void RemoveEarlierWorkbooks();

// The first "BookN.xlsx" not yet taken in the user's documents folder (created when missing).
QString UniqueDocumentsPath();

// Gives the finished workbook at path to the user: opened in the spreadsheet program as a new
// document, or, for an opener that edits the file itself, moved into the documents folder first and
// opened there, so the user's Save never writes into a hidden folder. When there is no spreadsheet
// program the workbook is moved into the documents folder with a message saying where. Problems are
// told in a message box that names where the file is; nothing is thrown.
void HandOver(const QString& path);

} // namespace Spreadsheet
