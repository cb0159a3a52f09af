#!/usr/bin/env python3
"""Checks a subset font against its source with fontTools.

    subset_reference.py SOURCE SUBSET IDS full|reduced [COMPLETED]

IDS is a comma-separated list of the glyph ids asked for. Prints one line per fault and
exits 1 when there is any: fontTools must load the subset; the kept glyphs are the ids
asked for (below the glyph count) closed over composite parts, plus glyph 0; each kept
glyph has the source's bytes, every other glyph is empty; the table list, directory
layout and checksums are those of a well-formed sfnt. COMPLETED receives the subset with
the source's bytes for the tables it leaves out, for a sanitizer that requires them."""
import struct
import sys

from fontTools.ttLib import TTFont

FULL = ["OS/2", "cmap", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "prep"]
REDUCED = ["cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "prep"]


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def raw_glyphs(data, offset):
    """Raw bytes of every glyph, read straight from the file's loca and glyf."""
    num = struct.unpack(">H", data[offset + 4:offset + 6])[0]
    tables = {}
    for i in range(num):
        tag, cs, off, length = struct.unpack(">4sIII", data[offset + 12 + 16 * i:offset + 28 + 16 * i])
        tables[tag.decode("latin-1")] = (cs, off, length)
    head = tables["head"]
    short = struct.unpack(">h", data[head[1] + 50:head[1] + 52])[0] == 0
    loca = tables["loca"]
    raw = data[loca[1]:loca[1] + loca[2]]
    if short:
        offs = [2 * v for v in struct.unpack(">%dH" % (len(raw) // 2), raw)]
    else:
        offs = list(struct.unpack(">%dI" % (len(raw) // 4), raw))
    glyf = tables["glyf"]
    out = []
    for g in range(len(offs) - 1):
        a, b = offs[g], offs[g + 1]
        out.append(data[glyf[1] + a:glyf[1] + b] if a < b <= glyf[2] else b"")
    return tables, out


def write_sfnt(path, tables):
    tags = sorted(tables)
    n = len(tags)
    e = n.bit_length() - 1
    out = struct.pack(">IHHHH", 0x00010000, n, 16 << e, e, 16 * n - (16 << e))
    at = 12 + 16 * n
    body = b""
    for t in tags:
        data = tables[t]
        out += struct.pack(">4sIII", t.encode("latin-1"), checksum(data), at + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    open(path, "wb").write(out + body)


def closure(font, ids):
    order = font.getGlyphOrder()
    glyf = font["glyf"]
    keep = set(ids) | {0}
    todo = list(keep)
    while todo:
        g = todo.pop()
        glyph = glyf[order[g]]
        if glyph.isComposite():
            for c in glyph.components:
                cid = font.getGlyphID(c.glyphName)
                if cid not in keep:
                    keep.add(cid)
                    todo.append(cid)
    return keep


def main():
    source, subset, ids_text, which = sys.argv[1:5]
    completed = sys.argv[5] if len(sys.argv) > 5 else None
    number = 0
    faults = []
    src_data = open(source, "rb").read()
    sub_data = open(subset, "rb").read()
    src_font = TTFont(source, fontNumber=number) if source.endswith(".ttc") else TTFont(source)
    count = src_font["maxp"].numGlyphs
    ids = [int(x) for x in ids_text.split(",") if x]
    expected = closure(src_font, [i for i in ids if i < count])
    try:
        sub_font = TTFont(subset)
        sub_font["glyf"]
        sub_font["hmtx"]
    except Exception as e:  # noqa: BLE001 - any load failure is the fault to report
        print("fontTools cannot load the subset: %r" % e)
        return 1
    src_offset = 0
    if src_data[:4] == b"ttcf":
        src_offset = struct.unpack(">I", src_data[12 + 4 * number:16 + 4 * number])[0]
    src_tables, src_glyphs = raw_glyphs(src_data, src_offset)
    sub_tables, sub_glyphs = raw_glyphs(sub_data, 0)
    if len(src_glyphs) != len(sub_glyphs):
        faults.append("glyph count %d, source %d" % (len(sub_glyphs), len(src_glyphs)))
    kept = {g for g, b in enumerate(sub_glyphs) if b}
    want = {g for g in expected if g < len(src_glyphs) and src_glyphs[g]}
    if kept != want:
        faults.append("kept %s, expected %s" % (sorted(kept ^ want)[:20], "difference"))
    for g in kept & want:
        if sub_glyphs[g] != src_glyphs[g]:
            faults.append("glyph %d differs from the source" % g)
    names = FULL if which == "full" else REDUCED
    tags = [t for t in names if t in src_tables]
    n = struct.unpack(">H", sub_data[4:6])[0]
    got_tags = [sub_data[12 + 16 * i:16 + 16 * i].decode("latin-1") for i in range(n)]
    if got_tags != tags:
        faults.append("tables %s, expected %s" % (got_tags, tags))
    sr, es, rs = struct.unpack(">HHH", sub_data[6:12])
    e = n.bit_length() - 1
    if (sr, es, rs) != (16 << e, e, 16 * n - (16 << e)):
        faults.append("offset table %s" % ((sr, es, rs),))
    at = 12 + 16 * n
    for tag in got_tags:
        cs, off, length = sub_tables[tag]
        if off != at:
            faults.append("%s at %d, expected %d" % (tag, off, at))
        at += length + (-length % 4)
        body = sub_data[off:off + length]
        if tag not in ("glyf", "loca"):
            scs, soff, slen = src_tables[tag]
            if body != src_data[soff:soff + slen] or cs != scs:
                faults.append("%s not copied" % tag)
        elif cs != checksum(body):
            faults.append("%s checksum %08x, computed %08x" % (tag, cs, checksum(body)))
    if at != len(sub_data):
        faults.append("file length %d, tables end at %d" % (len(sub_data), at))
    if completed:
        whole = {t: src_data[o:o + l] for t, (_, o, l) in src_tables.items()}
        whole.update({t: sub_data[o:o + l] for t, (_, o, l) in sub_tables.items()})
        write_sfnt(completed, whole)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
