#pragma once
#include <QStringView>
#include <string>

// Turns a cell's UTF-16 text into the UTF-8 the workbook stores, in one pass.
//
// The sheet XML cannot hold every character, so a few are written in the workbook format's own
// escape, "_xHHHH_" (four upper-case hex digits), which spreadsheet programs decode back:
//   - U+0000 to U+001F except TAB and LF, including CR (XML would turn a stored CR into LF);
//   - U+FFFE and U+FFFF.
// Text that already looks like an escape ("_x" + four hex digits + "_") gets its "_" written as
// "_x005F_", so it reads back as typed instead of as the character it names.
// A lone surrogate (half of a broken pair) cannot be stored at all and becomes U+FFFD.
//
// Appends to out and returns the text's display width in characters (wide East Asian characters
// and emoji count two), which the column auto-fit uses.
int AppendCellUtf8(QStringView text, std::string& out);
