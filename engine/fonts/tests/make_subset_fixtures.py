#!/usr/bin/env python3
"""Fixtures of the subsetter tests, made with fontTools into the folder given: a font of
nested composites, and damaged copies of it (a component loop, a component past the
glyph count, a glyph whose range runs backwards, one whose range leaves "glyf"), an old
Apple "true" file, a font with one very long glyph, composites nested 20 deep, and a
composite of many glyph ids that share its bytes (their number the second argument)."""
import struct
import sys
from pathlib import Path

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

# A simple; B = [A]; C = [B]; D = [C, A]; E simple; F = [E]
GLYPHS = [".notdef", "A", "B", "C", "D", "E", "F"]


def square(size=100):
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0))
    pen.lineTo((0, size))
    pen.lineTo((size, size))
    pen.lineTo((size, 0))
    pen.closePath()
    return pen.glyph()


def many_points(count):
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0))
    for i in range(1, count):
        pen.lineTo(((i * 397) % 2000, (i * 611) % 2000))
    pen.closePath()
    return pen.glyph()


def composite(parts):
    pen = TTGlyphPen({g: None for g in GLYPHS})
    for i, p in enumerate(parts):
        pen.addComponent(p, (1, 0, 0, 1, 10 * i, 0))
    return pen.glyph()


def build(path, big=False):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(GLYPHS)
    fb.setupCharacterMap({0x41 + i: g for i, g in enumerate(GLYPHS[1:])})
    glyphs = {".notdef": square(), "A": many_points(8000) if big else square(), "E": square(50)}
    pen_glyphs = {"B": ["A"], "C": ["B"], "D": ["C", "A"], "F": ["E"]}
    # Composites are drawn after their parts exist.
    for name, parts in pen_glyphs.items():
        glyphs[name] = composite(parts)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({g: (600, 0) for g in GLYPHS})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Nested", "styleName": "Regular", "psName": "Nested-Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.save(str(path))


def build_deep(path, depth=20):
    """C1 = [C2], C2 = [C3] ... C<depth> = [S]: composites nested depth deep."""
    order = [".notdef"] + ["C%d" % i for i in range(1, depth + 1)] + ["S"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41: "C1"})
    glyphs = {".notdef": square(), "S": square()}
    for i in range(1, depth + 1):
        pen = TTGlyphPen({g: None for g in order})
        pen.addComponent(order[i + 1], (1, 0, 0, 1, 5, 0))
        glyphs["C%d" % i] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({g: (600, 0) for g in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Deep", "styleName": "Regular", "psName": "Deep-Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.font.recalcBBoxes = False
    fb.save(str(path))


def build_shared(path, k):
    """A composite X listing k glyph ids whose "loca" entries all point at X's own bytes:
    P0, P2, ... span X, P1, P3, ... run backwards. "A" types X, "B" a plain square."""
    order = [".notdef", "A"] + ["P%d" % i for i in range(2 * k)] + ["X"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41: "X", 0x42: "A"})
    glyphs = {".notdef": square(), "A": square()}
    for i in range(2 * k):
        glyphs["P%d" % i] = TTGlyphPen(None).glyph()
    pen = TTGlyphPen({g: None for g in order})
    for i in range(k):
        pen.addComponent("P%d" % (2 * i), (1, 0, 0, 1, 0, 0))
    glyphs["X"] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({g: (600, 0) for g in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Shared", "styleName": "Regular", "psName": "Shared-Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.font.recalcBBoxes = False
    fb.save(str(path))
    data = bytearray(Path(path).read_bytes())
    _, _, offs = loca(data)
    x = len(order) - 1
    for i in range(2 * k):
        set_loca(data, 2 + i, offs[x] if i % 2 == 0 else offs[x + 1])
    Path(path).write_bytes(data)


def tables(data):
    n = struct.unpack(">H", data[4:6])[0]
    out = {}
    for i in range(n):
        tag, _, off, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        out[tag.decode("latin-1")] = (off, length)
    return out


def loca(data):
    t = tables(data)
    short = struct.unpack(">h", data[t["head"][0] + 50:t["head"][0] + 52])[0] == 0
    off, length = t["loca"]
    if short:
        return short, off, [2 * v for v in struct.unpack(">%dH" % (length // 2), data[off:off + length])]
    return short, off, list(struct.unpack(">%dI" % (length // 4), data[off:off + length]))


def set_loca(data, index, value):
    short, off, _ = loca(data)
    if short:
        data[off + 2 * index:off + 2 * index + 2] = struct.pack(">H", value // 2)
    else:
        data[off + 4 * index:off + 4 * index + 4] = struct.pack(">I", value)


def set_component(data, glyph, new_id):
    """The first component id of a composite glyph."""
    _, _, offs = loca(data)
    glyf = tables(data)["glyf"][0]
    at = glyf + offs[glyph] + 10 + 2
    data[at:at + 2] = struct.pack(">H", new_id)


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    build(folder / "nested.ttf")
    build(folder / "bigglyph.ttf", big=True)
    build_deep(folder / "deep.ttf")
    build_shared(folder / "shared.ttf", int(sys.argv[2]) if len(sys.argv) > 2 else 2000)
    base = bytearray((folder / "nested.ttf").read_bytes())
    GID = {g: i for i, g in enumerate(GLYPHS)}

    loop = bytearray(base)
    set_component(loop, GID["B"], GID["C"])  # B = [C], C = [B]
    (folder / "loop.ttf").write_bytes(loop)

    outside = bytearray(base)
    set_component(outside, GID["C"], 0x7FF0)
    (folder / "outside.ttf").write_bytes(outside)

    backwards = bytearray(base)
    _, _, offs = loca(backwards)
    set_loca(backwards, len(offs) - 1, offs[GID["F"]] - 2)  # F ends before it starts
    (folder / "backwards.ttf").write_bytes(backwards)

    leaves = bytearray(base)
    set_loca(leaves, len(offs) - 1, tables(leaves)["glyf"][1] + 400)  # F leaves "glyf"
    (folder / "leaves.ttf").write_bytes(leaves)

    apple = bytearray(base)
    apple[0:4] = b"true"
    (folder / "apple.ttf").write_bytes(apple)
    return 0


if __name__ == "__main__":
    sys.exit(main())
