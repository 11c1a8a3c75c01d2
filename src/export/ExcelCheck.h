#pragma once

// Start-up's spreadsheet check: warns when neither Excel's automation nor a spreadsheet program for
// the workbook file can be found. The only program it may start is Excel through its automation,
// never shown and let go at once, so that it quits by itself.
void CheckExcel();
