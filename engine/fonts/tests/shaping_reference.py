#!/usr/bin/env python3
"""Prints what the shaping tests compare with, read by fontTools: "upem N", "glyphs N",
then "cmap <code point> <glyph id>" for the font's best Unicode character map and
"adv <glyph id> <advance>" for every glyph. Usage: shaping_reference.py font.ttf"""
import sys

from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
print("upem", font["head"].unitsPerEm)
print("glyphs", font["maxp"].numGlyphs)
order = font.getGlyphOrder()
ids = {name: i for i, name in enumerate(order)}
# The engine reads only the Windows Unicode subtables, full repertoire first.
table = font["cmap"].getcmap(3, 10) or font["cmap"].getcmap(3, 1)
for cp, name in sorted(table.cmap.items()):
    print("cmap", cp, ids[name])
hmtx = font["hmtx"]
for i, name in enumerate(order):
    print("adv", i, hmtx[name][0])
