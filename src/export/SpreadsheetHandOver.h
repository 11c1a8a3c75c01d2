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
};

// The program that takes a finished workbook, in this order: the command in BRACKENLOOM_OPEN_WITH;
// LibreOffice, which opens the file as a template so the user gets a new untitled document; the
// desktop's default opener when a default application for .xlsx files is registered. None when
// nothing fits. Looking starts no spreadsheet program.
std::optional<OpenCommand> FindSpreadsheetProgram();

// The first "BookN.xlsx" not yet taken in the user's documents folder (created when missing).
QString UniqueDocumentsPath();

// Gives the finished workbook at path to the user: opened in the spreadsheet program, or, when
// there is none, moved into the documents folder with a message saying where. Problems are told in
// a message box that names where the file is; nothing is thrown.
void HandOver(const QString& path);

} // namespace Spreadsheet
