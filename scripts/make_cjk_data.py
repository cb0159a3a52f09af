#!/usr/bin/python3
"""Writes the CJK font data the layout engine reads: for each Adobe character collection one
non-embedded font (its property file under the name PDF readers know for the collection's
standard font), the common "cjkfonts.properties" and "cjkencodings.properties", and the
".cmap" code maps of the collection's UCS-2 CMaps.

Sources: poppler-data's CMaps and CID-to-Unicode tables; the widths of the CIDs come from
Droid Sans Fallback through those tables (fontTools).

usage: make_cjk_data.py OUTPUT_FOLDER [POPPLER_DATA_FOLDER] [FALLBACK_FONT]
"""
import os
import re
import sys

from fontTools.ttLib import TTFont

COLLECTIONS = [
    # collection, font name, CMap prefix
    ("GB1", "STSong-Light", "UniGB-UCS2"),
    ("CNS1", "MSung-Light", "UniCNS-UCS2"),
    ("Japan1", "HeiseiMin-W3", "UniJIS-UCS2"),
    ("Korea1", "HYSMyeongJo-Medium", "UniKS-UCS2"),
]

HEX = re.compile(r"<([0-9A-Fa-f]+)>")


def read_cmap(path):
    """Code to CID of a CMap file (its own entries; a used CMap is merged by the reader)."""
    mapping = {}
    supplement = 0
    section = None
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            m = re.match(r"/Supplement\s+(\d+)", line)
            if m:
                supplement = int(m.group(1))
            if line.endswith("begincidrange"):
                section = "range"
                continue
            if line.endswith("begincidchar"):
                section = "char"
                continue
            if line.startswith("end"):
                section = None
                continue
            if section == "range":
                codes = HEX.findall(line)
                if len(codes) == 2:
                    low, high = int(codes[0], 16), int(codes[1], 16)
                    cid = int(line.split()[-1])
                    for code in range(low, high + 1):
                        if code <= 0xFFFF:
                            mapping[code] = cid + code - low
            elif section == "char":
                codes = HEX.findall(line)
                if len(codes) == 1:
                    code = int(codes[0], 16)
                    if code <= 0xFFFF:
                        mapping[code] = int(line.split()[-1])
    return mapping, supplement


def write_code_map(path, mapping):
    data = bytearray(131072)
    for code, cid in mapping.items():
        if 0 <= cid <= 0xFFFF:
            data[2 * code] = cid >> 8
            data[2 * code + 1] = cid & 0xFF
    with open(path, "wb") as f:
        f.write(bytes(data))


def cid_widths(poppler, collection, font):
    """"W" pairs (width, CID) for the CIDs whose width is not 1000."""
    cmap = font.getBestCmap()
    hmtx = font["hmtx"].metrics
    scale = 1000.0 / font["head"].unitsPerEm
    pairs = []
    with open(os.path.join(poppler, "cidToUnicode", "Adobe-" + collection)) as f:
        for cid, line in enumerate(f):
            text = line.strip()
            if not text:
                continue
            code = int(text.split()[0], 16)
            glyph = cmap.get(code)
            if cid == 0 or glyph is None:
                continue
            width = int(round(hmtx[glyph][0] * scale))
            if width != 1000 and width > 0:
                pairs.append("%d %d" % (width, cid))
    return " ".join(pairs)


def main():
    out = sys.argv[1]
    poppler = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/poppler"
    fallback = sys.argv[3] if len(sys.argv) > 3 else "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"
    os.makedirs(out, exist_ok=True)
    font = TTFont(fallback, lazy=True)
    head = font["head"]
    scale = 1000.0 / head.unitsPerEm
    bbox = [int(round(v * scale)) for v in (head.xMin, head.yMin, head.xMax, head.yMax)]
    fonts, encodings = [], []
    for collection, name, prefix in COLLECTIONS:
        folder = os.path.join(poppler, "cMap", "Adobe-" + collection)
        horizontal, supplement = read_cmap(os.path.join(folder, prefix + "-H"))
        vertical, _ = read_cmap(os.path.join(folder, prefix + "-V"))
        write_code_map(os.path.join(out, prefix + "-H.cmap"), horizontal)
        write_code_map(os.path.join(out, prefix + "-V.cmap"), vertical)
        fonts.append("%s=%s-H" % (name, prefix))
        encodings.append("%s-H=%s-H" % (prefix, prefix))
        # The vertical map holds only what differs from the horizontal one.
        encodings.append("%s-V=%s-H %s-V" % (prefix, prefix, prefix))
        with open(os.path.join(out, name + ".properties"), "w") as f:
            f.write("# %s, Adobe-%s; widths of Droid Sans Fallback\n" % (name, collection))
            f.write("Registry=Adobe\nOrdering=%s\nSupplement=%d\n" % (collection, supplement))
            f.write("Ascent=880\nDescent=-120\nCapHeight=880\nItalicAngle=0\nStemV=80\nFlags=6\n")
            f.write("FontBBox=[%d %d %d %d]\n" % tuple(bbox))
            f.write("W=%s\n" % cid_widths(poppler, collection, font))
    with open(os.path.join(out, "cjkfonts.properties"), "w") as f:
        f.write("# font name (the base name of its property file) = code map of its Identity encodings\n")
        f.write("\n".join(fonts) + "\n")
    with open(os.path.join(out, "cjkencodings.properties"), "w") as f:
        f.write("# encoding = code map, or base map and the map whose entries take precedence\n")
        f.write("\n".join(encodings) + "\n")


if __name__ == "__main__":
    main()
