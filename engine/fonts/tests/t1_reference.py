#!/usr/bin/python3
"""What fontTools reads from Type 1 files, for the Type 1 font tests.

afm PATH.. for each file: "file PATH", header values and one line per character: name, code, width
pfb PATH   the lengths of the clear, binary and trailer parts, then the whole program as hex
"""
import sys

from fontTools import afmLib, t1Lib


def afm(path):
    print("file", path)
    a = afmLib.AFM(path)
    print("name", a.FontName)
    print("weight", a.Weight)
    print("italic", a.ItalicAngle)
    print("bbox", *a.FontBBox)
    print("underline", a.UnderlinePosition, a.UnderlineThickness)
    for name, (code, width, _box) in a._chars.items():
        print("char", name, code, width)


def pfb(path):
    data = t1Lib.readPFB(path)
    chunks = t1Lib.findEncryptedChunks(data)
    print("lengths", *[len(c) for _e, c in chunks])
    print("hex", data.hex())


if __name__ == "__main__":
    for arg in sys.argv[2:]:
        {"afm": afm, "pfb": pfb}[sys.argv[1]](arg)
