#!/usr/bin/python3
"""Prints the advance widths of the 14 standard PDF fonts by character code, from the
Adobe core-font metrics that ReportLab ships: one line per font (in engine index order),
256 numbers each, -1 where the font's encoding puts no glyph at that code."""
from reportlab.pdfbase import _fontdata as fd
from reportlab.pdfbase._fontdata_enc_winansi import WinAnsiEncoding
from reportlab.pdfbase._fontdata_enc_symbol import SymbolEncoding
from reportlab.pdfbase._fontdata_enc_zapfdingbats import ZapfDingbatsEncoding

FONTS = ["Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
         "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
         "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
         "Symbol", "ZapfDingbats"]

for font in FONTS:
    encoding = {"Symbol": SymbolEncoding, "ZapfDingbats": ZapfDingbatsEncoding}.get(font, WinAnsiEncoding)
    widths = fd.widthsByFontGlyph[font]
    row = []
    for code in range(256):
        glyph = encoding[code]
        row.append(widths[glyph] if glyph is not None else -1)
    print(font, " ".join(str(w) for w in row))
