#!/usr/bin/env python3
"""Checks the TrueType fonts of a PDF against their source files with fontTools.

    pdf_fonts_reference.py PDF FONTFILE...   (a collection: its first font)

Each font of the PDF whose /BaseFont (without a subset tag) is the PostScript name of one
of the files is checked: /W (Type0) or /Widths (simple font) equal the file's advances in
1/1000 em (truncated); an embedded FontFile2 loads in fontTools and keeps the outline of
each glyph the widths name. Prints one line per fault and exits 1 when there is any, 2
when no font of the PDF matched a file."""
import io
import json
import subprocess
import sys
import unicodedata  # noqa: F401 - names of characters in messages

from fontTools.agl import toUnicode
from fontTools.ttLib import TTFont


def qpdf_json(pdf):
    out = subprocess.run(["qpdf", "--json", "--json-stream-data=none", pdf], check=True,
                         capture_output=True).stdout
    objects = {}
    for key, value in json.loads(out)["qpdf"][1].items():
        if key.startswith("obj:"):
            objects[key[4:]] = value["value"] if "value" in value else value.get("stream", {}).get("dict")
    return objects


def stream_data(pdf, ref):
    num = ref.split()[0]
    return subprocess.run(["qpdf", "--show-object=" + num, "--filtered-stream-data", pdf], check=True,
                          capture_output=True).stdout


def parse_w(w):
    widths = {}
    i = 0
    while i < len(w):
        first = w[i]
        if isinstance(w[i + 1], list):
            for k, v in enumerate(w[i + 1]):
                widths[first + k] = v
            i += 2
        else:
            for g in range(first, w[i + 1] + 1):
                widths[g] = w[i + 2]
            i += 3
    return widths


def main():
    pdf = sys.argv[1]
    fonts = {}
    for path in sys.argv[2:]:
        f = TTFont(path, fontNumber=0) if path.endswith(".ttc") else TTFont(path)
        fonts[f["name"].getDebugName(6)] = f
    objects = qpdf_json(pdf)
    faults = []
    matched = 0
    for ref, obj in objects.items():
        if not isinstance(obj, dict) or obj.get("/Type") != "/Font" or "/BaseFont" not in obj:
            continue
        subtype = obj.get("/Subtype")
        if subtype not in ("/Type0", "/TrueType", "/Type1"):
            continue
        base = obj["/BaseFont"][1:]
        ps = base.split("+", 1)[1] if "+" in base[:7] else base
        font = fonts.get(ps)
        # A CFF font's name carries its encoding: NimbusSans-Regular-Identity-H.
        for suffix in ("-Identity-H", "-Identity-V", "-Cp1252", "-MacRoman"):
            if not font and ps.endswith(suffix):
                font = fonts.get(ps[:-len(suffix)])
        if not font:
            continue
        matched += 1
        upem = font["head"].unitsPerEm
        order = font.getGlyphOrder()
        advance = lambda g: font["hmtx"][order[g]][0] * 1000 // upem  # noqa: E731
        if subtype == "/Type0":
            desc = objects[obj["/DescendantFonts"][0]]
            wanted = parse_w(desc.get("/W", []))
            for g, w in wanted.items():
                if w != advance(g):
                    faults.append("%s glyph %d: /W %d, font %d" % (base, g, w, advance(g)))
        else:
            first, widths = obj["/FirstChar"], obj["/Widths"]
            if isinstance(widths, str):
                widths = objects[widths]
            enc = obj.get("/Encoding")
            names = {}
            if isinstance(enc, dict):
                code = 0
                for item in enc.get("/Differences", []):
                    if isinstance(item, int):
                        code = item
                    else:
                        names[code] = item[1:]
                        code += 1
            cmap = font.getBestCmap()
            wanted = {}
            for k, w in enumerate(widths):
                code = first + k
                if not w:
                    continue
                if code in names:
                    ch = toUnicode(names[code])
                else:
                    ch = bytes([code]).decode("cp1252", errors="replace")
                gname = cmap.get(ord(ch[0])) if ch else None
                if gname is None:
                    faults.append("%s code %d: no glyph" % (base, code))
                    continue
                g = font.getGlyphID(gname)
                wanted[g] = w
                if w != advance(g):
                    faults.append("%s code %d: width %d, font %d" % (base, code, w, advance(g)))
        desc_ref = (objects[obj["/DescendantFonts"][0]] if subtype == "/Type0" else obj)[
            "/FontDescriptor"]
        descriptor = objects[desc_ref]
        if "/FontFile2" in descriptor:
            data = stream_data(pdf, descriptor["/FontFile2"])
            sub = TTFont(io.BytesIO(data))
            sub_order = sub.getGlyphOrder()
            for g in wanted:
                glyph = font["glyf"][order[g]]
                if glyph.numberOfContours != 0 and sub["glyf"][sub_order[g]].numberOfContours == 0:
                    faults.append("%s glyph %d is empty in the embedded program" % (base, g))
    for f in faults:
        print(f)
    if not matched:
        print("no font of the PDF matches the files")
        return 2
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
