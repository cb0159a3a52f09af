#!/usr/bin/env python3
"""fontTools' cffLib as the reference of the CFF tests.

    cff_reference.py read FONT OUT.json     the fields the engine reads, per font of the table
    cff_reference.py cid FONT REWRITTEN     checks a CID-keyed rewrite of FONT's CFF table
    cff_reference.py ttc FONT OUT.ttc       FONT as a one-font collection
    cff_reference.py cut FONT OUT.ttc       the same with its "CFF " table cut to 60 bytes

The cid mode prints one line per fault and exits 1 when there is any: ROS Adobe-Identity-0,
CIDCount the glyph count, FDSelect format 3 with every glyph in Font DICT 0, identity
charset, one Font DICT whose Private DICT and Subrs are the source's, charstrings
byte-equal."""
import io
import json
import struct
import sys

from fontTools.cffLib import CFFFontSet
from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection


def load(path):
    return TTFont(path, fontNumber=0) if path.endswith(".ttc") else TTFont(path)


def read(path, out):
    cff = load(path)["CFF "].cff
    fonts = []
    for i, name in enumerate(cff.fontNames):
        top = cff.topDictIndex[i]
        raw = top.rawDict
        private = raw.get("Private")
        fonts.append({
            "name": name,
            "fullName": raw.get("FullName", ""),
            "familyName": raw.get("FamilyName", ""),
            "cidKeyed": "ROS" in raw,
            "private": list(private) if private else None,
            "subrs": top.Private.rawDict.get("Subrs", -1) if private else -1,
            "charStrings": raw.get("CharStrings", -1),
            "charset": raw.get("charset", -1) if isinstance(raw.get("charset"), int) else -1,
            "encoding": raw.get("Encoding", -1) if isinstance(raw.get("Encoding"), int) else -1,
            "fdArray": raw.get("FDArray", -1),
            "fdSelect": raw.get("FDSelect", -1),
            "fdPrivates": [list(fd.rawDict["Private"]) for fd in top.FDArray] if "FDArray" in raw else [],
        })
    json.dump({"fonts": fonts, "strings": list(cff.strings.strings)}, open(out, "w"))
    return 0


def bytecode(charstring):
    if charstring.bytecode is None:
        charstring.compile()
    return charstring.bytecode


def cid(path, rewritten):
    source = load(path)["CFF "].cff
    src = source.topDictIndex[0]
    faults = []
    new = CFFFontSet()
    new.decompile(io.BytesIO(open(rewritten, "rb").read()), None)
    top = new.topDictIndex[0]
    if new.fontNames != source.fontNames[:1]:
        faults.append("names %s" % new.fontNames)
    count = len(src.CharStrings.charStringsIndex)
    if top.ROS != ("Adobe", "Identity", 0):
        faults.append("ROS %s" % (top.ROS,))
    if top.CIDCount != count:
        faults.append("CIDCount %d, glyphs %d" % (top.CIDCount, count))
    if top.FDSelect.format != 3 or set(top.FDSelect.gidArray) != {0} or len(top.FDSelect.gidArray) != count:
        faults.append("FDSelect format %s" % top.FDSelect.format)
    charset = top.charset
    if charset[1:] != ["cid%05d" % i for i in range(1, count)]:
        faults.append("charset is not the identity")
    if len(top.FDArray) != 1:
        faults.append("%d Font DICTs" % len(top.FDArray))
    private = top.FDArray[0].Private
    keys = set(src.Private.rawDict) - {"Subrs"}
    for k in keys:
        if private.rawDict.get(k) != src.Private.rawDict[k]:
            faults.append("Private %s %r, source %r" % (k, private.rawDict.get(k), src.Private.rawDict[k]))
    src_subrs = getattr(src.Private, "Subrs", None)
    new_subrs = getattr(private, "Subrs", None)
    if (src_subrs is None) != (new_subrs is None) or (
            src_subrs is not None and [bytecode(s) for s in src_subrs] != [bytecode(s) for s in new_subrs]):
        faults.append("Subrs differ")
    old_cs = src.CharStrings.charStringsIndex
    new_cs = top.CharStrings.charStringsIndex
    if len(new_cs) != count or any(bytecode(old_cs[i]) != bytecode(new_cs[i]) for i in range(count)):
        faults.append("charstrings differ")
    if [bytecode(s) for s in source.GlobalSubrs] != [bytecode(s) for s in new.GlobalSubrs]:
        faults.append("global subrs differ")
    for f in faults:
        print(f)
    return 1 if faults else 0


def ttc(path, out):
    collection = TTCollection()
    collection.fonts = [TTFont(path)]
    collection.save(out)
    return 0


def cut(path, out):
    ttc(path, out)
    data = bytearray(open(out, "rb").read())
    offset = struct.unpack(">I", data[12:16])[0]
    for i in range(struct.unpack(">H", data[offset + 4:offset + 6])[0]):
        entry = offset + 12 + 16 * i
        if data[entry:entry + 4] == b"CFF ":
            data[entry + 12:entry + 16] = struct.pack(">I", 60)
    open(out, "wb").write(data)
    return 0


if __name__ == "__main__":
    mode = sys.argv[1]
    sys.exit({"read": read, "cid": cid, "ttc": ttc, "cut": cut}[mode](*sys.argv[2:]))
