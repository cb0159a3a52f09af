#!/usr/bin/python3
"""Reads poppler-data CMaps as a PostScript reader would (tokens, "usecmap" followed) and
writes, for each name, NAME.ref: the CID of each UTF-16 unit as 65536 big-endian 16-bit
values, 0 for none.

usage: cmap_reference.py OUTPUT_FOLDER CMAP_FILE...
"""
import os
import re
import sys

TOKEN = re.compile(rb"<[0-9A-Fa-f]*>|/[^\s/<>\[\]()]+|[^\s/<>\[\]()]+")


def read(path, table):
    tokens = TOKEN.findall(open(path, "rb").read())
    i = 0
    while i < len(tokens):
        t = tokens[i]
        if t == b"usecmap":
            read(os.path.join(os.path.dirname(path), tokens[i - 1][1:].decode()), table)
        elif t in (b"begincidrange", b"begincidchar"):
            width = 3 if t == b"begincidrange" else 2
            i += 1
            while not tokens[i].startswith(b"end"):
                group = tokens[i:i + width]
                low = int(group[0][1:-1], 16)
                high = int(group[1][1:-1], 16) if width == 3 else low
                cid = int(group[-1])
                for code in range(low, min(high, 0xFFFF) + 1):
                    table[code] = cid + code - low
                i += width
        i += 1


def main():
    out = sys.argv[1]
    for path in sys.argv[2:]:
        table = [0] * 65536
        read(path, table)
        data = bytearray()
        for cid in table:
            data += bytes([cid >> 8 & 0xFF, cid & 0xFF])
        with open(os.path.join(out, os.path.basename(path) + ".ref"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
