#!/usr/bin/env python3
"""The GVX player beside the engine that writes its input and beside poppler.

Writes a guest list of --rows generated rows (engine_guestlist_vs_fop.py's generator), has
the engine write its GVX and its PDF (lytpdf, timed), then runs reports_gvx_bench on that
GVX (load into pages, peak memory per text byte, replay of a page) and times
pdftoppm -f 1 -l 1 -r 96 on the PDF, the median of --runs runs each.

    reports_gvx_vs_engine.py --build BUILD [--rows 17000] [--runs 3]

BUILD is a Release tree configured with -DQV_BUILD_BENCH=ON that holds bin/lytpdf and
bench/reports_gvx_bench.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def timed(cmd, runs, **kw):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kw)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--rows", type=int, default=17000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    lytpdf = os.path.join(args.build, "bin", "lytpdf")
    bench = os.path.join(args.build, "bench", "reports_gvx_bench")
    with tempfile.TemporaryDirectory() as tmp:
        xml = os.path.join(tmp, "guests.xml")
        gvx = os.path.join(tmp, "guests.gvx")
        pdf = os.path.join(tmp, "guests.pdf")
        subprocess.run([sys.executable, os.path.join(HERE, "engine_guestlist_vs_fop.py"), "--fixture", xml,
                        "--rows", str(args.rows)], check=True)
        t_gvx = timed([lytpdf, "--format", "GVX", xml, gvx], args.runs)
        t_pdf = timed([lytpdf, xml, pdf], args.runs)
        t_ppm = timed(["pdftoppm", "-f", "1", "-l", "1", "-r", "96", "-png", pdf, os.path.join(tmp, "p")], args.runs)
        pages = sum(1 for line in open(gvx, encoding="utf-8", errors="replace") if line.startswith("NP"))
        print(f"rows {args.rows}, pages {pages}, GVX {os.path.getsize(gvx) / 1e6:.2f} MB")
        print(f"engine writes GVX      {t_gvx * 1000:8.0f} ms")
        print(f"engine writes PDF      {t_pdf * 1000:8.0f} ms")
        print(f"pdftoppm page 1, 96dpi {t_ppm * 1000:8.0f} ms")
        sys.stdout.flush()
        subprocess.run([bench, "--benchmark_min_time=1"], check=True, env=dict(os.environ, QV_GVX_FILE=gvx))


if __name__ == "__main__":
    main()
