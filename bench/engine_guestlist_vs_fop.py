#!/usr/bin/env python3
"""Guest list to PDF: our engine (report XML through lytpdf) beside Apache FOP (XSL-FO).

One seeded generator (its own splitmix64) writes N guest rows as report XML for us and as
XSL-FO for FOP: A4, 20 mm margins, a bold 11 pt header with a rule, a centred 8 pt
"Page N of M", columns 12/45/30/15/13/55 mm, a repeating grey header row, Helvetica 9 pt
not embedded; remarks 45 % empty, 30 % one line, 25 % two or three lines, so rows split.

    engine_guestlist_vs_fop.py --fixture OUT.xml [--rows 120]   write the report XML only
    engine_guestlist_vs_fop.py --lytpdf BUILD/bin/lytpdf [--rows 1000 10000] [--runs 3]

The comparison run installs Debian's fop when it is missing (never in CI), runs each side
once to warm up and then --runs times, and prints the median wall time, peak RSS of the
child (os.wait4), PDF size, qpdf --check and whether pdftotext shows every guest and every
page footer.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MASK = (1 << 64) - 1

FIRST = ["Ada", "Ben", "Cleo", "Dara", "Emil", "Fay", "Gus", "Hana", "Ivo", "Jana", "Kurt", "Lena", "Milo",
         "Nora", "Otto", "Pia", "Quinn", "Rosa", "Sven", "Tara", "Uli", "Vera", "Wim", "Xena", "Yves", "Zoe"]
LAST = ["Albers", "Berger", "Castell", "Dorn", "Eckert", "Fuchs", "Graf", "Hahn", "Imhof", "Jung", "Keller",
        "Lorenz", "Meyer", "Neumann", "Ostertag", "Peters", "Quast", "Richter", "Schulz", "Thiel"]
GROUPS = ["Family", "Friends", "Colleagues", "Neighbours", "Club", "School"]
WORDS = ["vegetarian", "arrives late", "needs parking", "wheelchair access", "near the stage", "no nuts",
         "brings a plus one", "speech after dinner", "seat away from speakers", "child seat", "allergic to fish",
         "leaves early", "table with family", "hearing aid"]
COLUMNS_MM = [12, 45, 30, 15, 13, 55]
HEADINGS = ["No.", "Name", "Group", "Table", "Seat", "Remarks"]


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def below(self, n):
        return self.next() % n


def guests(n, seed=20261213):
    rng = SplitMix64(seed)
    for i in range(1, n + 1):
        name = f"{FIRST[rng.below(len(FIRST))]} {LAST[rng.below(len(LAST))]}"
        group = GROUPS[rng.below(len(GROUPS))]
        table = str(1 + rng.below(40))
        seat = str(1 + rng.below(12))
        roll = rng.below(100)
        if roll < 45:
            remarks = ""
        else:
            lines = 1 if roll < 75 else 2 + rng.below(2)
            # About 30 characters a line in the 55 mm column at 9 pt.
            remarks = " ".join(
                ", ".join(WORDS[rng.below(len(WORDS))] for _ in range(2)) for _ in range(lines))
        yield [str(i), name, group, table, seat, remarks]


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def report_xml(n):
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<DOCUMENT>\n',
           '<PAGE_STYLE PAGE_WIDTH="210mm" PAGE_HEIGHT="297mm" BODY_MARGIN_LEFT="20mm" BODY_MARGIN_RIGHT="20mm"'
           ' BODY_MARGIN_TOP="30mm" BODY_MARGIN_BOTTOM="28mm" HEADER_MARGIN_TOP="20mm" HEADER_MARGIN_LEFT="20mm"'
           ' HEADER_MARGIN_RIGHT="20mm" FOOTER_MARGIN_LEFT="20mm" FOOTER_MARGIN_RIGHT="20mm" FOOTER_HEIGHT="25mm"/>\n',
           '<HEADER><BLOCK FONT="Helvetica" FONT_SIZE="11pt" FONT_WEIGHT="BOLD" BORDER_WIDTH_BOTTOM="0.5pt">'
           'Guest list</BLOCK></HEADER>\n',
           '<FOOTER><BLOCK FONT="Helvetica" FONT_SIZE="8pt" ALIGN="CENTER">Page <PAGEFUNC TYPE="#"/> of '
           '<PAGEFUNC TYPE="#t"/></BLOCK></FOOTER>\n',
           '<TABLE>\n<ROWFORMAT FONT="Helvetica" FONT_SIZE="9pt">']
    out += [f'<COLUMN WIDTH="{w}mm"/>' for w in COLUMNS_MM]
    out.append('</ROWFORMAT>\n<TABLE_HEADER>')
    out += [f'<CELL BACKGROUND_FILL="#D9D9D9" FONT_WEIGHT="BOLD">{h}</CELL>' for h in HEADINGS]
    out.append('</TABLE_HEADER>\n')
    for row in guests(n):
        out.append('<TABLE_ROW>' + ''.join(f'<CELL>{esc(c)}</CELL>' for c in row) + '</TABLE_ROW>\n')
    out.append('</TABLE>\n</DOCUMENT>\n')
    return ''.join(out)


def fo_xml(n):
    cols = ''.join(f'<fo:table-column column-width="{w}mm"/>' for w in COLUMNS_MM)
    head = ''.join(f'<fo:table-cell background-color="#D9D9D9"><fo:block font-weight="bold">{h}</fo:block>'
                   '</fo:table-cell>' for h in HEADINGS)
    rows = []
    for row in guests(n):
        rows.append('<fo:table-row>' + ''.join(f'<fo:table-cell><fo:block>{esc(c)}</fo:block></fo:table-cell>'
                                               for c in row) + '</fo:table-row>')
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<fo:root xmlns:fo="http://www.w3.org/1999/XSL/Format">'
            '<fo:layout-master-set><fo:simple-page-master master-name="A4" page-width="210mm" page-height="297mm"'
            ' margin="20mm"><fo:region-body margin-top="10mm" margin-bottom="8mm"/><fo:region-before extent="8mm"/>'
            '<fo:region-after extent="5mm"/></fo:simple-page-master></fo:layout-master-set>'
            '<fo:page-sequence master-reference="A4" font-family="Helvetica" font-size="9pt">'
            '<fo:static-content flow-name="xsl-region-before"><fo:block font-size="11pt" font-weight="bold"'
            ' border-bottom="0.5pt solid black">Guest list</fo:block></fo:static-content>'
            '<fo:static-content flow-name="xsl-region-after"><fo:block font-size="8pt" text-align="center">Page '
            '<fo:page-number/> of <fo:page-number-citation ref-id="end"/></fo:block></fo:static-content>'
            '<fo:flow flow-name="xsl-region-body"><fo:table table-layout="fixed" width="170mm">' + cols +
            '<fo:table-header>' + '<fo:table-row>' + head + '</fo:table-row></fo:table-header><fo:table-body>' +
            ''.join(rows) + '</fo:table-body></fo:table><fo:block id="end"/></fo:flow></fo:page-sequence></fo:root>')


def run(argv):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{argv[0]} failed: {err}")
    return wall, usage.ru_maxrss / 1024.0  # MiB


def check(pdf, n):
    ok = subprocess.run(["qpdf", "--check", pdf], capture_output=True).returncode == 0
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True).stdout
    pages = int(next(l.split()[-1] for l in subprocess.run(["pdfinfo", pdf], capture_output=True,
                                                           text=True).stdout.splitlines() if l.startswith("Pages:")))
    every_row = all(name in text for _, name, *_ in guests(n))
    footers = all(f"Page {i} of {pages}" in text for i in range(1, pages + 1))
    return ok, every_row, footers, pages


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixture")
    parser.add_argument("--lytpdf")
    parser.add_argument("--rows", type=int, nargs="*", default=None)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    if args.fixture:
        with open(args.fixture, "w", encoding="utf-8") as f:
            f.write(report_xml((args.rows or [120])[0]))
        return 0
    if not args.lytpdf:
        parser.error("--fixture or --lytpdf")
    if not shutil.which("fop"):
        subprocess.run(["apt-get", "install", "-y", "fop"], check=True)
    print("| rows | side | median wall s | peak RSS MiB | PDF bytes | pages | qpdf | rows shown | footers |")
    print("|---|---|---|---|---|---|---|---|---|")
    for n in args.rows or [1000, 10000]:
        with tempfile.TemporaryDirectory() as tmp:
            xml, fo = os.path.join(tmp, "g.xml"), os.path.join(tmp, "g.fo")
            with open(xml, "w", encoding="utf-8") as f:
                f.write(report_xml(n))
            with open(fo, "w", encoding="utf-8") as f:
                f.write(fo_xml(n))
            sides = {"engine": [args.lytpdf, xml, os.path.join(tmp, "e.pdf")],
                     "fop": ["fop", "-fo", fo, "-pdf", os.path.join(tmp, "f.pdf")]}
            for side, argv in sides.items():
                run(argv)  # warm-up
                results = [run(argv) for _ in range(args.runs)]
                wall = statistics.median(r[0] for r in results)
                rss = max(r[1] for r in results)
                pdf = argv[-1]
                ok, rows, footers, pages = check(pdf, n)
                print(f"| {n} | {side} | {wall:.3f} | {rss:.1f} | {os.path.getsize(pdf)} | {pages} | {ok} | {rows} |"
                      f" {footers} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
