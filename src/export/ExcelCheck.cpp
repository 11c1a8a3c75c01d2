#include "ExcelCheck.h"

// Not built yet: the spreadsheet check comes with the export.
void CheckExcel() {}
