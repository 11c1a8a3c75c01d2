#pragma once
// The object model: Application, Workbooks, Workbook, Worksheet and Range, with the members Excel
// has that the program and the checks use.
#include <windows.h>

namespace standin {

// A new Application object (one reference), as CoCreateInstance hands it out.
IDispatch* NewApplication();

} // namespace standin
