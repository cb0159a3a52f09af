#!/usr/bin/env python3
"""Guest list to PostScript: our PS beside our PDF of the same report and Ghostscript's pdf2ps
of that PDF, all in one run (the generator of engine_guestlist_vs_fop.py).

    engine_guestlist_ps.py --lytpdf BUILD/bin/lytpdf [--rows 10000] [--runs 3] [--cards 200]

Each side runs once to warm up and then --runs times; the median wall time, the peak RSS of
the child (os.wait4) and the file size are printed, then Ghostscript's nullpage time on our
PS and on pdf2ps's. --cards N also places N cards with a 1-megapixel JPEG each (made with
Ghostscript) and reports our PS bytes per image megabyte.

Targets: our PS wall and peak RSS at most 1.3 times our PDF's; our PS wall at most half of
pdf2ps's; Ghostscript on our file at most twice its time on pdf2ps's.
"""
import argparse
import base64
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine_guestlist_vs_fop import report_xml, run  # noqa: E402


def timed(argv, runs):
    run(argv)  # warm-up
    results = [run(argv) for _ in range(runs)]
    return statistics.median(r[0] for r in results), max(r[1] for r in results)


def cards_xml(count, jpeg_bytes):
    # Each card its own image (the same picture under another name), so each is embedded.
    data = base64.b64encode(jpeg_bytes).decode()
    images = "".join(f'<IMAGE NAME="card{i}.jpg">{data}</IMAGE>' for i in range(count))
    cards = "".join(f'<BLOCK>Card {i + 1}</BLOCK><BLOCK><IMAGE IMAGE_NAME="card{i}.jpg" WIDTH="4cm"/></BLOCK>'
                    for i in range(count))
    return f'<?xml version="1.0" encoding="UTF-8"?><DOCUMENT><DATA>{images}</DATA>{cards}</DOCUMENT>'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lytpdf", required=True)
    parser.add_argument("--rows", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cards", type=int, default=0)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        xml = os.path.join(tmp, "g.xml")
        with open(xml, "w", encoding="utf-8") as f:
            f.write(report_xml(args.rows))
        ours_ps, ours_pdf, gs_ps = (os.path.join(tmp, n) for n in ("e.ps", "e.pdf", "g.ps"))
        sides = {
            "our PS": [args.lytpdf, "--format", "PS", "--prop", "FILEOPENMODE=REPLACE", xml, ours_ps],
            "our PDF": [args.lytpdf, xml, ours_pdf],
            "pdf2ps of our PDF": ["pdf2ps", ours_pdf, gs_ps],
        }
        print(f"| {args.rows} rows | median wall s | peak RSS MiB | bytes |")
        print("|---|---|---|---|")
        figures = {}
        for side, argv in sides.items():
            wall, rss = timed(argv, args.runs)
            figures[side] = (wall, rss)
            print(f"| {side} | {wall:.3f} | {rss:.1f} | {os.path.getsize(argv[-1])} |")
        nullpage = {}
        for side, path in (("our PS", ours_ps), ("pdf2ps", gs_ps)):
            nullpage[side], _ = timed(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=nullpage", path],
                                      args.runs)
            print(f"| gs nullpage on {side} | {nullpage[side]:.3f} | | |")
        ps, pdf, p2 = figures["our PS"], figures["our PDF"], figures["pdf2ps of our PDF"]
        print(f"\nPS/PDF wall {ps[0] / pdf[0]:.2f} (<= 1.3), PS/PDF RSS {ps[1] / pdf[1]:.2f} (<= 1.3), "
              f"PS/pdf2ps wall {ps[0] / p2[0]:.2f} (<= 0.5), "
              f"gs on ours / on pdf2ps's {nullpage['our PS'] / nullpage['pdf2ps']:.2f} (<= 2)")
        if args.cards:
            jpeg = os.path.join(tmp, "photo.jpg")
            subprocess.run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=jpeg", "-g1000x1000", "-r72",
                            "-o", jpeg, "-c", "0 1 999 {dup 1000 div 0.5 1 sethsbcolor 0 1 1000 rectfill} for "
                            "showpage"], check=True)
            cards = os.path.join(tmp, "cards.xml")
            with open(cards, "w", encoding="utf-8") as f:
                f.write(cards_xml(args.cards, open(jpeg, "rb").read()))
            out = os.path.join(tmp, "cards.ps")
            wall, rss = timed([args.lytpdf, "--format", "PS", "--prop", "FILEOPENMODE=REPLACE", cards, out], 1)
            image_mb = os.path.getsize(jpeg) * args.cards / 1e6
            print(f"\n{args.cards} cards with a 1-MP JPEG ({os.path.getsize(jpeg)} bytes): PS {os.path.getsize(out)} "
                  f"bytes, {os.path.getsize(out) / image_mb / 1e6:.2f} MB per image MB, {wall:.3f} s, {rss:.1f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
