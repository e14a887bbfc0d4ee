# SPDX-License-Identifier: MIT
"""The openpyxl side of the workbook benchmark: the same steps in read_only / write_only mode.

    openpyxl_bench.py read INPUT.xlsx
    openpyxl_bench.py write ROWS.jsonl OUTPUT.xlsx

Prints one JSON object: the step's own seconds (interpreter start, imports and loading the
rows to write are outside the clock), the resident set before the step and its peak during
the step in KiB, and a count.
"""
import json
import resource
import sys
import time

import openpyxl


def status_kib(key):
    with open("/proc/self/status", encoding="ascii") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


class StepMeter:
    """The resident set when a step starts, and its peak while the step runs."""

    def __init__(self):
        self.rss_before_kib = status_kib("VmRSS")
        try:
            with open("/proc/self/clear_refs", "w", encoding="ascii") as f:
                f.write("5")
            self.peak_reset = True
        except OSError:
            self.peak_reset = False
        self.start = time.perf_counter()

    def report(self, count):
        return {"seconds": time.perf_counter() - self.start, "rss_before_kib": self.rss_before_kib,
                "peak_kib": status_kib("VmHWM"), "peak_reset": self.peak_reset, "count": count,
                "openpyxl": openpyxl.__version__}


def read_codes(path):
    """Column A of the first worksheet from row 2 on, as the engine's reader returns it."""
    step = StepMeter()
    wb = openpyxl.load_workbook(path, read_only=True)
    ws = wb.worksheets[0]
    codes = [row[0] for row in ws.iter_rows(min_row=2, max_col=1, values_only=True)]
    wb.close()
    return step.report(len(codes))


def write_rows(rows_path, out_path):
    with open(rows_path, encoding="utf-8") as f:
        rows = [json.loads(line) for line in f]
    step = StepMeter()
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet()
    for row in rows:
        ws.append(row)
    wb.save(out_path)
    return step.report(len(rows) - 1)


def main(argv):
    if len(argv) == 3 and argv[1] == "read":
        figures = read_codes(argv[2])
    elif len(argv) == 4 and argv[1] == "write":
        figures = write_rows(argv[2], argv[3])
    else:
        sys.exit(__doc__)
    print(json.dumps(figures))


if __name__ == "__main__":
    main(sys.argv)
