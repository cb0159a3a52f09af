#!/usr/bin/env python3
"""Reports into PDF beside lytpdf on the same element stream.

For a 5,000-guest list and 2,000 QR place cards, reports_documents_bench --report-run first
records the run's element stream as report XML (with the engine's font configuration),
then runs the report through template, GVX and PDF, timed; lytpdf lays the recorded XML out
into a PDF, timed. Wall time and peak resident size of each process (the median of --runs
runs), the ratios beside their yardsticks, and whether both PDFs show the same names in the
same order (pdftotext).

    reports_pdf_vs_lytpdf.py --build BUILD [--runs 3]

BUILD is a Release tree configured with -DQV_BUILD_BENCH=ON that holds bin/lytpdf and
bench/reports_documents_bench. The other targets (300 table pictures, memory over 20 runs,
sorting, @TABLE_ID) are reports_documents_bench's own cases.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

CASES = [
    # kind, count, wall yardstick (x lytpdf), RSS yardstick (x lytpdf), own limit in seconds
    ("guestlist", 5000, 2.5, 2.0, None),
    ("cards", 2000, 2.0, None, 20.0),
]


def measured(argv, runs, env=None):
    """Median wall seconds and the largest peak RSS (MiB) over runs, read with wait4."""
    walls, rss = [], []
    for _ in range(runs):
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        _, status, usage = os.wait4(proc.pid, 0)
        walls.append(time.perf_counter() - start)
        if os.waitstatus_to_exitcode(status) != 0:
            raise RuntimeError(f"{argv[0]} failed: {proc.stderr.read().decode(errors='replace')}")
        rss.append(usage.ru_maxrss / 1024.0)
    return statistics.median(walls), max(rss)


def names(pdf):
    """The words of the PDF's text that look like the fixture's names, in order."""
    text = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], check=True, capture_output=True).stdout.decode()
    return re.findall(r"\b[A-Z\u00c9][a-z\u00e9]*[0-9]+\b", text)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    bench = os.path.join(args.build, "bench", "reports_documents_bench")
    lytpdf = os.path.join(args.build, "bin", "lytpdf")
    env = dict(os.environ, QV_TYPESET_LIBRARY=os.path.join(args.build, "bin", "libqvtypeset.so"),
               QV_DATA_DIR=os.path.join(args.build, "bin", "data"),
               QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
    ok = True
    with tempfile.TemporaryDirectory(prefix="qv-reports-vs-lytpdf-") as tmp:
        for kind, count, wall_limit, rss_limit, own_limit in CASES:
            folder = os.path.join(tmp, kind)
            os.makedirs(folder)
            subprocess.run([bench, "--report-run", kind, str(count), folder, "--record"], check=True, env=env,
                           stdout=subprocess.DEVNULL)
            xml, fonts = os.path.join(folder, "report.xml"), os.path.join(folder, "fonts.xml")
            ours_pdf, theirs_pdf = os.path.join(folder, "ours.pdf"), os.path.join(folder, "lytpdf.pdf")
            ours_wall, ours_rss = measured([bench, "--report-run", kind, str(count), folder], args.runs, env)
            their_argv = [lytpdf] + (["--fontconfig", fonts] if os.path.getsize(fonts) else []) + [xml, theirs_pdf]
            their_wall, their_rss = measured(their_argv, args.runs, env)
            same = names(ours_pdf) == names(theirs_pdf)
            wall_ratio, rss_ratio = ours_wall / their_wall, ours_rss / their_rss
            verdicts = [f"wall {wall_ratio:.2f}x (at most {wall_limit}x)"]
            ok &= wall_ratio <= wall_limit
            if rss_limit:
                verdicts.append(f"RSS {rss_ratio:.2f}x (at most {rss_limit}x)")
                ok &= rss_ratio <= rss_limit
            if own_limit:
                verdicts.append(f"{ours_wall:.2f} s (under {own_limit:g} s)")
                ok &= ours_wall < own_limit
            ok &= same
            print(f"{kind} {count}: ours {ours_wall:.2f} s {ours_rss:.0f} MiB, lytpdf {their_wall:.2f} s "
                  f"{their_rss:.0f} MiB; " + ", ".join(verdicts) + f"; same names in order: {same} "
                  f"({len(names(ours_pdf))} names)")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
