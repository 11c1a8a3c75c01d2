#pragma once
// The object model: Application, Workbooks, Workbook, Worksheet and Range, with the members Excel
// has that the program and the checks use.
#include <windows.h>
#include <ole2.h>

namespace standin {

// A new Application object (one reference), as CoCreateInstance hands it out.
IDispatch* NewApplication();

} // namespace standin
