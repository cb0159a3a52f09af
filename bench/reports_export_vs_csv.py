#!/usr/bin/env python3
"""The export engine beside Python's csv module on the same values.

    reports_export_vs_csv.py BUILD/bench/reports_export_bench

Runs the benchmark program (5,000 guests, 20 columns, 2 sort keys, 2 conditions; the
10,000-guest sort; a million lyt_doc_find calls through the binding and bare), has it
write its values and one export, then:
  - reads the export back with csv.reader and checks it against the same selection and
    order computed here (conditions F00 not containing "ANNA", F01 containing "1",
    without regard to case; stable sort by F02 then F03 without regard to ASCII case);
  - times csv.writer writing those rows, in the same run;
and prints the figures beside their yardsticks: export at most 3x csv.writer and under
100 ms; the sort under 200 ms; the binding at most 1.5x the bare pointer.
"""
import csv
import io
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
    bench = sys.argv[1]
    with tempfile.TemporaryDirectory() as dump:
        env = dict(os.environ, QV_BENCH_DUMP=dump)
        # The fixtures read the shipped definition files.
        env.setdefault("QV_DATA_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data"))
        out = subprocess.run([bench, "--benchmark_format=json"], env=env, check=True, capture_output=True, text=True)
        figures = {b["name"]: b for b in json.loads(out.stdout)["benchmarks"]}
        with open(os.path.join(dump, "values.json"), encoding="utf-8") as f:
            values = json.load(f)
        with open(os.path.join(dump, "export.csv"), newline="", encoding="utf-8") as f:
            exported = [r for r in csv.reader(f)]

    header = ["F%02d" % c for c in range(20)]
    rows = [r for r in values if "ANNA" not in r[0].upper() and "1" in r[1].upper()]

    def upper_ascii(s):
        return "".join(ch.upper() if "a" <= ch <= "z" else ch for ch in s)

    rows.sort(key=lambda r: upper_ascii(r[3]))
    rows.sort(key=lambda r: upper_ascii(r[2]))
    expected = [header] + rows + [[]]
    same = exported == expected

    t0 = time.perf_counter()
    buf = io.StringIO()
    writer = csv.writer(buf)
    writer.writerow(header)
    writer.writerows(rows)
    csv_ms = (time.perf_counter() - t0) * 1000.0

    def ms(name):
        b = figures[name]
        t = b["real_time"]
        return t if b.get("time_unit") == "ms" else t / 1e6

    export_ms = ms("BM_ExecuteExport5000")
    sort_ms = ms("BM_Sort10000By3Keys")
    print("rows selected: %d; csv.reader reads the export as computed here: %s" % (len(rows), same))
    print("ExecuteExport 5,000 guests: %.1f ms; csv.writer: %.1f ms; ratio %.2f (at most 3); under 100 ms: %s"
          % (export_ms, csv_ms, export_ms / csv_ms if csv_ms else float("inf"), export_ms < 100))
    print("10,000 guests by 3 keys: %.1f ms (under 200 ms: %s)" % (sort_ms, sort_ms < 200))
    if "BM_DocFindThroughBinding" in figures and not figures["BM_DocFindThroughBinding"].get("error_occurred"):
        bound, bare = ms("BM_DocFindThroughBinding"), ms("BM_DocFindBarePointer")
        print("1,000,000 lyt_doc_find: binding %.1f ms, bare pointer %.1f ms, ratio %.2f (at most 1.5)"
              % (bound, bare, bound / bare))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
