#include "SpreadsheetBackend.h"

namespace Spreadsheet {

// No Excel here: "Excel.Application" is the workbook writer, whose files go to the desktop's
// spreadsheet program.
std::shared_ptr<Server> NewExcelServer() {
    return NewWorkbookWriter();
}

} // namespace Spreadsheet
