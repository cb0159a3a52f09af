#!/usr/bin/env python3
"""Small TrueType fixtures for the font tests, made with fontTools into the folder given:
each shows one case of the character tables, metrics or collection reading, and damaged
copies of a sound font show each structural fault the reader refuses."""
import struct
import sys
from pathlib import Path

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
from fontTools.ttLib.ttCollection import TTCollection

GLYPHS = [".notdef", "A", "B", "space", "smile", "sym"]


def empty_glyph():
    pen = TTGlyphPen(None)
    return pen.glyph()


def build(path, family="Fixture", style="Regular", upem=1000, os2_version=4, weight=400,
          post=True, cmaps=None, advances=None, num_hmetrics=None, ps_name=True, caret=(1, 0)):
    fb = FontBuilder(upem, isTTF=True)
    fb.setupGlyphOrder(GLYPHS)
    # The character map is set below, table by table.
    fb.setupCharacterMap({0x41: "A"})
    fb.setupGlyf({g: empty_glyph() for g in GLYPHS})
    adv = advances or {".notdef": 500, "A": 600, "B": 700, "space": 250, "smile": 900, "sym": 800}
    fb.setupHorizontalMetrics({g: (adv[g], 0) for g in GLYPHS})
    fb.setupHorizontalHeader(ascent=800, descent=-200, caretSlopeRise=caret[0], caretSlopeRun=caret[1])
    names = {"familyName": family, "styleName": style}
    if ps_name:
        names["psName"] = family.replace(" ", "") + "-" + style
    fb.setupNameTable(names)
    fb.setupOS2(version=os2_version, usWeightClass=weight, sTypoAscender=750, sTypoDescender=-250,
                sCapHeight=680, yStrikeoutSize=60, yStrikeoutPosition=310)
    if post:
        fb.setupPost()
    fb.setupHead(unitsPerEm=upem)
    font = fb.font
    if not ps_name:
        font["name"].names = [n for n in font["name"].names if n.nameID != 6]
    if cmaps is not None:
        table = newTable("cmap")
        table.tableVersion = 0
        table.tables = []
        for (platform, encoding, fmt, mapping) in cmaps:
            sub = CmapSubtable.newSubtable(fmt)
            sub.platformID, sub.platEncID, sub.language = platform, encoding, 0
            sub.cmap = dict(mapping)
            table.tables.append(sub)
        font["cmap"] = table
    if num_hmetrics is not None:
        font["hhea"].numberOfHMetrics = num_hmetrics
    if not post and "post" in font:
        del font["post"]
    font.save(path)
    if num_hmetrics is not None:
        # fontTools writes all metrics; keep only the first ones, as a monospaced tail does.
        patch_hmtx(path, num_hmetrics)
    return path


def table_records(data):
    num = struct.unpack(">H", data[4:6])[0]
    out = {}
    for i in range(num):
        rec = 12 + i * 16
        tag = data[rec:rec + 4].decode("latin-1")
        _, off, length = struct.unpack(">III", data[rec + 4:rec + 16])
        out[tag] = (rec, off, length)
    return out


def patch_hmtx(path, count):
    data = bytearray(Path(path).read_bytes())
    recs = table_records(data)
    _, hhea_off, _ = recs["hhea"]
    struct.pack_into(">H", data, hhea_off + 34, count)
    Path(path).write_bytes(bytes(data))


def damaged(src, dest, change):
    data = bytearray(Path(src).read_bytes())
    change(data, table_records(data))
    Path(dest).write_bytes(bytes(data))


def main(folder):
    out = Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    p = lambda name: str(out / name)

    base = build(p("fmt4.ttf"), cmaps=[(3, 1, 4, {0x41: "A", 0x42: "B", 0x20: "space"})])
    build(p("fmt0.ttf"), cmaps=[(1, 0, 0, {0x41: "A", 0x42: "B"})])
    build(p("fmt6.ttf"), cmaps=[(1, 0, 6, {0x41: "A", 0x42: "B", 0x43: "space"})])
    # (3,10) beats (3,1): "A" maps to B there; U+1F600 only exists in it.
    build(p("fmt12.ttf"), cmaps=[(3, 1, 4, {0x41: "A"}), (3, 10, 12, {0x41: "B", 0x1F600: "smile"})])
    build(p("symbol.ttf"), family="Fixture Symbol",
          cmaps=[(3, 0, 4, {0xF020 + i: "sym" for i in range(0xE0)} | {0xF041: "A"})])
    build(p("os2v0.ttf"), os2_version=0, weight=6,
          cmaps=[(3, 1, 4, {0x41: "A"})])
    build(p("nopost.ttf"), post=False, caret=(1, 0), cmaps=[(3, 1, 4, {0x41: "A"})])
    build(p("nopostslant.ttf"), post=False, caret=(5, 1), cmaps=[(3, 1, 4, {0x41: "A"})])
    build(p("monotail.ttf"), num_hmetrics=2,
          cmaps=[(3, 1, 4, {0x41: "A", 0x42: "B", 0x20: "space"})])
    build(p("no psname.ttf"), ps_name=False, cmaps=[(3, 1, 4, {0x41: "A"})])
    build(p("bold.ttf"), family="Body", style="Bold", weight=700, cmaps=[(3, 1, 4, {0x41: "A"})])

    first = build(p("ttc-first.ttf"), family="First", cmaps=[(3, 1, 4, {0x41: "A"})])
    second = build(p("ttc-second.ttf"), family="Second", style="Bold", weight=700,
                   cmaps=[(3, 1, 4, {0x42: "B"})])
    ttc = TTCollection()
    ttc.fonts = [TTFont(first), TTFont(second)]
    ttc.save(p("pair.ttc"))

    def outside(data, recs):
        rec, off, length = recs["hmtx"]
        struct.pack_into(">I", data, rec + 8, len(data) + 100)
    damaged(base, p("bad-outside.ttf"), outside)

    def upem_zero(data, recs):
        struct.pack_into(">H", data, recs["head"][1] + 18, 0)
    damaged(base, p("bad-upem0.ttf"), upem_zero)

    def upem_big(data, recs):
        struct.pack_into(">H", data, recs["head"][1] + 18, 20000)
    damaged(base, p("bad-upembig.ttf"), upem_big)

    def no_cmap(data, recs):
        rec = recs["cmap"][0]
        data[rec:rec + 4] = b"xmap"
    damaged(base, p("bad-nocmap.ttf"), no_cmap)

    def huge_counts(data, recs):
        # cmap record count, format-4 segment count and hmtx pair count far past the bytes.
        _, cmap_off, _ = recs["cmap"]
        struct.pack_into(">H", data, cmap_off + 2, 0xFFFF)
        sub = struct.unpack(">I", data[cmap_off + 8:cmap_off + 12])[0]
        struct.pack_into(">H", data, cmap_off + sub + 6, 0xFFFE)
        struct.pack_into(">H", data, recs["hhea"][1] + 34, 0xFFFF)
    damaged(base, p("bad-counts.ttf"), huge_counts)

    fmt12 = p("fmt12.ttf")

    def groups_of(data, recs):
        # Where the format-12 subtable's first group starts.
        _, cmap_off, _ = recs["cmap"]
        for i in range(struct.unpack(">H", data[cmap_off + 2:cmap_off + 4])[0]):
            sub = cmap_off + struct.unpack(">I", data[cmap_off + 8 + 8 * i:cmap_off + 12 + 8 * i])[0]
            if struct.unpack(">H", data[sub:sub + 2])[0] == 12:
                return sub + 16

    def all_codes(data, recs):
        # Both groups claim every code from glyph 0 on: far more glyphs than the font has.
        first = groups_of(data, recs)
        for g in range(2):
            struct.pack_into(">III", data, first + 12 * g, 0, 0x10FFFF, 0)
    damaged(fmt12, p("bad-cmap-glyphs.ttf"), all_codes)

    # Overlapping ranges: the one read later maps the codes they share.
    def overlap12(data, recs):
        # The second group starts at "A" too and maps it to glyph 3 ("space").
        struct.pack_into(">III", data, groups_of(data, recs) + 12, 0x41, 0x42, 3)
    damaged(fmt12, p("overlap-fmt12.ttf"), overlap12)

    def overlap4(data, recs):
        # The second segment ("A".."B") is moved to start at " " too, mapping it to glyph 4.
        _, cmap_off, _ = recs["cmap"]
        sub = cmap_off + struct.unpack(">I", data[cmap_off + 8:cmap_off + 12])[0]
        seg_count = struct.unpack(">H", data[sub + 6:sub + 8])[0] // 2
        start, delta, offset = (sub + 16 + 2 * seg_count * k for k in (1, 2, 3))
        struct.pack_into(">H", data, start + 2, 0x20)
        struct.pack_into(">H", data, delta + 2, (4 - 0x20) & 0xFFFF)
        struct.pack_into(">H", data, offset + 2, 0)
    damaged(base, p("overlap-fmt4.ttf"), overlap4)


    def truncated(data, recs):
        del data[40:]
    damaged(base, p("bad-truncated.ttf"), truncated)

    def bad_dir(data, recs):
        struct.pack_into(">H", data, 4, 0xFFFF)
    damaged(base, p("bad-directory.ttf"), bad_dir)


if __name__ == "__main__":
    main(sys.argv[1])
