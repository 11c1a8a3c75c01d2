#!/usr/bin/env python3
"""Compares the grid the stand-in wrote after cscript-check.vbs with the one Excel holds after the same
lines: each cell's type, value and number format, and no other cells. Exit code 1 on a difference."""
import json
import sys

G, T = "General", "@"
EXPECTED = {
    "E2": ("text", "x", G),
    # Range("A1:C2").Value = a, with a(row, column)
    "A1": ("text", "a00", G), "B1": ("text", "a01", G), "C1": ("text", "a02", G),
    "A2": ("text", "a10", G), "B2": ("number", 2.5, G), "C2": ("boolean", True, G),
    # a one-dimensional array is a row
    "B4": ("text", "one", G), "C4": ("number", 2, G), "D4": ("text", "three", G),
    # Range(Cells(6, 1), Cells(7, 2)).Value2
    "A6": ("text", "b00", G), "B6": ("text", "b01", G), "A7": ("text", "b10", G), "B7": ("text", "b11", G),
    # an array shorter than its range: #N/A beyond it
    "A8": ("number", 1, G), "B8": ("number", 2, G), "C8": ("error", "#N/A", G),
    # formula-, number- and date-looking texts: read as such, unless the cell's format is text
    "A9": ("formula", "=1+2", G), "B9": ("text", "=1+2", T),
    "A10": ("number", 123, G), "B10": ("text", "00123", T), "C10": ("text", "1/2/2024", T),
    "A11": ("date", 45293, "m/d/yyyy"), "B11": ("text", "=kept", G),
    "A12": ("number", 1, G), "B12": ("number", -1, G), "C12": ("formula", "=SUM(A1)", G),
    "D12": ("formula", "=+x", G),
    "A13": ("date", 45293.5, "yyyy-mm-dd hh:mm"),
    "A14": ("text", "default member", G),
}


def main(path):
    with open(path, encoding="ascii") as f:
        result = json.load(f)
    problems = []
    sheet = result["workbooks"][0]["sheets"][0]
    got = {c["cell"]: (c["type"], c["value"], c["format"]) for c in sheet["cells"]}
    for cell in sorted(set(EXPECTED) | set(got)):
        if got.get(cell) != EXPECTED.get(cell):
            problems.append(f"{cell}: got {got.get(cell)}, want {EXPECTED.get(cell)}")
    if sheet["cells"] and not all(c["cell"] == f'{c["cell"].rstrip("0123456789")}{c["row"]}' for c in sheet["cells"]):
        problems.append("a cell's name and row disagree")
    if not got.get("B11") or not next(c for c in sheet["cells"] if c["cell"] == "B11").get("prefix"):
        problems.append("B11 should keep its apostrophe as a prefix")
    if sorted(sheet["autofit"]) != ["A", "B", "C", "D", "E"]:
        problems.append(f"fitted columns: {sorted(sheet['autofit'])}")
    for flag in ("visible", "userControl"):
        if result[flag] is not True:
            problems.append(f"{flag} is {result[flag]}")
    if result["ended"] != "released" or result["calls"]["unknownNames"]:
        problems.append(f"ended {result['ended']}, unknown names {result['calls']['unknownNames']}")
    for p in problems:
        print("FAIL", p)
    print(f"{len(got)} cells, {result['calls']['invokes']} calls" if not problems else "grid differs")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
