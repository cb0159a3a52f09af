#!/usr/bin/python3
"""Prints the Adobe Glyph List (version 2.0, as shipped by Debian's python3-reportlab):
one "name HEX" line per glyph name that maps to a single Unicode value."""
from reportlab.pdfbase._glyphlist import _glyphname2unicode

for name, value in sorted(_glyphname2unicode.items()):
    if isinstance(value, int):
        print(name, "%04X" % value)
