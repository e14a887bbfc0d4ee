# SPDX-License-Identifier: MIT
"""Every cell of a workbook's first sheet as openpyxl reads it, for the writer's tests.

    openpyxl_cells.py WORKBOOK.xlsx...

Prints one JSON list, an object per workbook: "sheet" (the sheet's name) and "rows", each
row a list of cells, a cell being null (empty) or [kind, value] with kind "b" (boolean),
"n" (number: whole numbers as integers) or "s" (text).
"""
import json
import sys

import openpyxl


def cell(value):
    if value is None:
        return None
    if isinstance(value, bool):
        return ["b", value]
    if isinstance(value, (int, float)):
        return ["n", value]
    return ["s", str(value)]


def sheet(path):
    wb = openpyxl.load_workbook(path)
    ws = wb.worksheets[0]
    rows = [[cell(v) for v in row] for row in ws.iter_rows(values_only=True)]
    return {"sheet": ws.title, "rows": rows}


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    json.dump([sheet(p) for p in sys.argv[1:]], sys.stdout, ensure_ascii=True, allow_nan=True)
