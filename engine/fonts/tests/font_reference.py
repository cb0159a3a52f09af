#!/usr/bin/env python3
"""Reads fonts with fontTools into a JSON list the TrueType tests compare with: names,
global metrics, a checksum of the advance widths and of the character table the engine
chooses. Usage: font_reference.py out.json font-or-folder..."""
import json
import math
import sys
from pathlib import Path

from fontTools.ttLib import TTFont, TTCollection

EXT = (".ttf", ".otf", ".ttc")


def name_text(rec):
    if rec.platformID in (0, 3):
        # The engine keeps names as Windows-1252; only names that fit are compared.
        try:
            text = rec.string.decode("utf-16-be")
        except UnicodeDecodeError:
            return None
        try:
            text.encode("cp1252")
        except UnicodeEncodeError:
            return None
        return text
    # Other platforms' bytes are kept as they are; only plain ASCII compares equal.
    return rec.string.decode("latin-1") if all(b < 0x80 for b in rec.string) else None


def chosen_table(font, symbolic):
    cmap = font["cmap"]
    records = {}
    for sub in cmap.tables:
        records[(sub.platformID, sub.platEncID)] = sub
    allowed = {(1, 0): (0, 4, 6), (3, 1): (4,), (3, 0): (4,), (3, 10): (0, 4, 6, 12)}

    def table(key):
        sub = records.get(key)
        if sub is None or sub.format not in allowed[key]:
            return None
        mapping = {}
        for code, glyph in sub.cmap.items():
            if sub.format == 4 and symbolic:
                code &= 0xFF
            if code == 0xFFFF and sub.format == 4:
                continue
            gid = font.getGlyphID(glyph)
            # fontTools leaves codes that map to glyph 0 out of some formats; neither side
            # counts them.
            if gid:
                mapping[code] = gid
        return mapping

    single = table((1, 0))
    unicode = table((3, 1))
    sym = table((3, 0))
    if sym is not None:
        single = sym
    ucs4 = table((3, 10))
    for t in (ucs4, single if symbolic else None, unicode, single):
        if t is not None:
            return t
    return {}


def describe(font, path, index):
    head, hhea, os2 = font["head"], font["hhea"], font["OS/2"]
    upem = head.unitsPerEm
    names = font["name"].names
    ps = next((name_text(n) for n in names if n.nameID == 6), None)
    family = None
    for n in names:
        if n.nameID == 1 and n.string:
            family = name_text(n)
            break
    symbolic = any(s.platformID == 3 and s.platEncID == 0 for s in font["cmap"].tables)
    mapping = chosen_table(font, symbolic)
    check = 0
    for code, gid in mapping.items():
        check = (check + code * 65599 + gid) % 2**32
    hmtx = font["hmtx"].metrics
    order = font.getGlyphOrder()[: hhea.numberOfHMetrics]
    advances = [hmtx[g][0] * 1000 // upem for g in order]
    weight = os2.usWeightClass
    while 1 <= weight < 100:
        weight *= 10
    if "post" in font:
        italic = font["post"].italicAngle
        fixed = font["post"].isFixedPitch != 0
    else:
        italic = math.degrees(math.atan2(hhea.caretSlopeRun, hhea.caretSlopeRise))
        fixed = False
    cap = os2.sCapHeight if os2.version >= 2 else (upem * 7 % 65536) // 10
    return {
        "path": path + ("," + str(index) if index is not None else ""),
        "postScriptName": ps, "family": family, "unitsPerEm": upem,
        "bbox": [head.xMin, head.yMin, head.xMax, head.yMax],
        "ascender": hhea.ascent, "descender": hhea.descent, "lineGap": hhea.lineGap,
        "advanceWidthMax": hhea.advanceWidthMax, "numberOfHMetrics": hhea.numberOfHMetrics,
        "weight": weight, "typoAscender": os2.sTypoAscender, "typoDescender": os2.sTypoDescender,
        "capHeight": cap, "italicAngle": italic, "fixedPitch": fixed, "symbolic": symbolic,
        "isCFF": "CFF " in font,
        "cmapCount": len(mapping), "cmapCheck": check,
        "advanceCount": len(advances), "advanceSum": sum(advances),
        "sample": sorted(mapping.items())[:: max(1, len(mapping) // 40)][:60],
    }


def main():
    out, sources = sys.argv[1], sys.argv[2:]
    files = []
    for s in sources:
        p = Path(s)
        files += sorted(q for q in p.rglob("*") if q.suffix.lower() in EXT) if p.is_dir() else [p]
    result = []
    for f in files:
        if f.suffix.lower() == ".ttc":
            coll = TTCollection(str(f), lazy=True)
            for i, font in enumerate(coll.fonts):
                result.append(describe(font, str(f), i))
        else:
            result.append(describe(TTFont(str(f), lazy=True), str(f), None))
    Path(out).write_text(json.dumps(result))


if __name__ == "__main__":
    main()
