#include "SpreadsheetHandOver.h"

#include <QDir>
#include <QFileInfo>

#include <iterator>

#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

namespace Spreadsheet {

std::optional<OpenCommand> FindDesktopSpreadsheetProgram() {
    // The program the shell opens .xlsx files with; not the "Open with" chooser of an unknown type.
    wchar_t program[MAX_PATH * 2];
    DWORD size = DWORD(std::size(program));
    const HRESULT found = ::AssocQueryStringW(ASSOCF_INIT_IGNOREUNKNOWN, ASSOCSTR_EXECUTABLE, L".xlsx",
                                              L"open", program, &size);
    if (FAILED(found) || program[0] == L'\0')
        return std::nullopt;
    // It edits the file it is given: the workbook moves to the documents folder first.
    return OpenCommand{QString::fromWCharArray(program), {}, false, false};
}

bool StartSpreadsheetProgram(const OpenCommand&, const QStringList& arguments) {
    // As a double click would: the association's own command line, whatever arguments it wants.
    const QString file = QDir::toNativeSeparators(arguments.last());
    const auto result = ::ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(file.utf16()),
                                        nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

bool OwnedByUser(const QFileInfo&) {
    // Both folders (under %LOCALAPPDATA%, and %TEMP%) belong to the user alone.
    return true;
}

} // namespace Spreadsheet
