#!/usr/bin/python3
"""Prints the active sheet of an .xlsx workbook as JSON, as openpyxl reads it.

Each non-empty cell gives its row, column, openpyxl data type, the stored text ("raw") and the text
after the workbook format's "_xHHHH_" escape is decoded ("text"): openpyxl 3.0 hands the escape back
undecoded, while spreadsheet programs show the character it names. A date cell's date and time is
given in ISO 8601, and its day number as the file stores it ("stored": openpyxl rounds it to a
millisecond), and each cell's number format code. Custom column widths are listed by column number.
"""
import datetime
import json
import re
import sys
import zipfile

try:
    import openpyxl
    from openpyxl.utils import column_index_from_string
except ImportError:
    sys.exit("openpyxl is missing: install python3-openpyxl for /usr/bin/python3")

ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def decode(s):
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), s)


book = openpyxl.load_workbook(sys.argv[1])
sheet = book.active
with zipfile.ZipFile(sys.argv[1]) as z:
    xml = z.read("xl/worksheets/sheet1.xml").decode()
stored = dict(re.findall(r'<c r="([A-Z]+[0-9]+)"[^>]*><v>([^<]*)</v>', xml))
cells = []
# Only the cells the file holds (iter_rows would visit the whole used rectangle, which for a cell in
# the last row or column is billions of empty cells).
for _, c in sorted(sheet._cells.items()):
    if c.value is None:
        continue
    if isinstance(c.value, str):
        raw = c.value
    elif isinstance(c.value, (datetime.datetime, datetime.date)):
        raw = c.value.isoformat()
    else:
        raw = repr(c.value)
    cells.append({"row": c.row, "col": c.column, "type": c.data_type, "raw": raw, "text": decode(raw),
                  "stored": stored.get(c.coordinate, "") if c.data_type == "d" else "",
                  "format": c.number_format})
widths = {}
for key, dim in sheet.column_dimensions.items():
    if dim.customWidth:
        for col in range(dim.min or column_index_from_string(key), (dim.max or column_index_from_string(key)) + 1):
            widths[str(col)] = dim.width
print(json.dumps({"sheets": book.sheetnames, "cells": cells, "widths": widths}))
