#pragma once

// Start-up's spreadsheet check: warns when no spreadsheet program can be found; never starts one.
void CheckExcel();
