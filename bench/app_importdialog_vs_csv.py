#!/usr/bin/env python3
"""The import options dialog on a 20,000-line CSV beside Python's csv module.

    app_importdialog_vs_csv.py BUILD/bench/app_importdialog_bench

Runs the benchmark program, which writes its CSV file (QV_BENCH_CSV) and times the
dialog shown with both grids filled and a separator change; then reads the same file
with csv.reader and prints the figures beside the yardsticks (each under 500 ms).
"""
import csv
import json
import os
import subprocess
import sys
import tempfile
import time


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "guests.csv")
        env = dict(os.environ, QV_BENCH_CSV=path, QT_QPA_PLATFORM="offscreen")
        out = subprocess.run([sys.argv[1], "--benchmark_format=json"], env=env, check=True,
                             capture_output=True, text=True).stdout
        runs = {b["name"].split("/")[0]: b["real_time"] for b in json.loads(out)["benchmarks"]}
        start = time.perf_counter()
        with open(path, newline="", encoding="utf-8") as f:
            rows = sum(1 for _ in csv.reader(f))
        python_ms = (time.perf_counter() - start) * 1000
    print(f"dialog shown:      {runs['BM_ImportDialogShown']:8.1f} ms  (yardstick 500 ms)")
    print(f"separator change:  {runs['BM_ImportSeparatorChange']:8.1f} ms  (yardstick 500 ms)")
    print(f"python csv reader: {python_ms:8.1f} ms  ({rows} rows)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
