#pragma once
#include <QString>
#include <QStringList>
#include <optional>

class QFileInfo;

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

// The program that takes a finished workbook: the command in BRACKENLOOM_OPEN_WITH, else the desktop's
// (below). None when nothing fits. Looking starts no spreadsheet program.
std::optional<OpenCommand> FindSpreadsheetProgram();

// The platform half (SpreadsheetHandOverUnix.cpp, SpreadsheetHandOverWindows.cpp).
// The desktop's spreadsheet program. Unix: LibreOffice, which opens the file as a template so the user
// gets a new untitled document, else the desktop's default opener when a default application for .xlsx
// files is registered. Windows: the program associated with .xlsx files, which edits the file itself.
std::optional<OpenCommand> FindDesktopSpreadsheetProgram();
// Starts the desktop's program on the workbook, the last of `arguments`, without waiting for it; false
// when it cannot be started. Windows opens the file as the shell does, by its association.
bool StartSpreadsheetProgram(const OpenCommand& command, const QStringList& arguments);
// Whether an earlier export's workbook in the hand-over or temporary folder is the user's own.
bool OwnedByUser(const QFileInfo& book);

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
