#!/usr/bin/python3
"""PNG twins: 16-bit files with and without a declared colour encoding (sRGB, gAMA, iCCP),
each beside the 8-bit file of the same colours.

  png_twins.py make DIR            writes the files and DIR/twins.xml, a report that stacks
                                   every 16-bit image over its 8-bit twin
  png_twins.py check PICTURE       samples the page picture (any format PIL reads): every
                                   16-bit image shows its twin's colour, and the twin the
                                   colour it was made of (on white), within a few levels;
                                   prints what differs and exits 1

Each image is 40 x 10 pixels: two white rows, six rows of its colour, two white rows, so
that stacked images stay apart on the page."""
import base64
import struct
import sys
import zlib
from pathlib import Path

COLOURS = [(0, 160, 0), (128, 128, 128), (200, 40, 90)]
CHUNKS = ["none", "sRGB", "gAMA", "iCCP"]
KINDS = ["grey", "rgb", "greyalpha", "rgba"]
ALPHA = 150
TOLERANCE = 4


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def colour_of(kind, index):
    r, g, b = COLOURS[index % len(COLOURS)]
    if kind.startswith("grey"):
        return (g, g, g)
    return (r, g, b)


def png(kind, depth, declared, colour):
    grey = kind.startswith("grey")
    alpha = kind.endswith("alpha") or kind == "rgba"
    colour_type = {(True, False): 0, (True, True): 4, (False, False): 2, (False, True): 6}[(grey, alpha)]
    scale = 257 if depth == 16 else 1
    fmt = ">H" if depth == 16 else ">B"

    def sample(v):
        return struct.pack(fmt, v * scale)

    rows = []
    for y in range(10):
        inside = 2 <= y < 8
        px = colour if inside else (255, 255, 255)
        a = ALPHA if inside else 255
        values = [px[1]] if grey else list(px)
        if alpha:
            values.append(a)
        rows.append(b"\0" + b"".join(sample(v) for v in values) * 40)
    body = chunk(b"IHDR", struct.pack(">IIBBBBB", 40, 10, depth, colour_type, 0, 0, 0))
    if declared == "sRGB":
        body += chunk(b"sRGB", b"\0")
    elif declared == "gAMA":
        body += chunk(b"gAMA", struct.pack(">I", 45455))
    elif declared == "iCCP":
        profile = Path("/usr/share/color/icc/" + ("Gray.icc" if grey else "sRGB.icc"))
        body += chunk(b"iCCP", b"icc\0\0" + zlib.compress(profile.read_bytes()))
    body += chunk(b"IDAT", zlib.compress(b"".join(rows)))
    return b"\x89PNG\r\n\x1a\n" + body + chunk(b"IEND", b"")


def cases():
    index = 0
    for kind in KINDS:
        for declared in CHUNKS:
            yield kind, declared, colour_of(kind, index)
            index += 1


def make(folder):
    folder.mkdir(parents=True, exist_ok=True)
    data, blocks = "", ""
    for kind, declared, colour in cases():
        for depth in (16, 8):
            name = f"{kind}_{declared}_{depth}.png"
            data += f'<IMAGE NAME="{name}">{base64.b64encode(png(kind, depth, declared, colour)).decode()}</IMAGE>'
            blocks += f'<BLOCK><IMAGE IMAGE_NAME="{name}" WIDTH="40pt"/></BLOCK>'
    (folder / "twins.xml").write_text(
        f'<?xml version="1.0" encoding="UTF-8"?><DOCUMENT><DATA>{data}</DATA>{blocks}</DOCUMENT>')


def runs(picture):
    """The centre pixel of each run of non-white rows in the column through the images."""
    from PIL import Image
    im = Image.open(picture).convert("RGB")
    w, h = im.size
    # The images' column: the first column from the left with anything drawn in it, moved
    # a little inwards.
    px = im.load()
    left = next((x for x in range(w) if any(min(px[x, y]) < 240 for y in range(h))), None)
    if left is None:
        return []
    x = left + 10
    found, start = [], None
    for y in range(h + 1):
        inked = y < h and min(px[x, y]) < 240
        if inked and start is None:
            start = y
        elif not inked and start is not None:
            found.append(px[x, (start + y - 1) // 2])
            start = None
    return found


def check(picture):
    sampled = runs(picture)
    expected = list(cases())
    if len(sampled) != 2 * len(expected):
        print(f"{len(sampled)} images on the page, not {2 * len(expected)}")
        return 1
    wrong = []
    for i, (kind, declared, colour) in enumerate(expected):
        wide, narrow = sampled[2 * i], sampled[2 * i + 1]
        translucent = kind.endswith("alpha") or kind == "rgba"
        want = tuple(round((c * ALPHA + 255 * (255 - ALPHA)) / 255) for c in colour) if translucent else colour
        if max(abs(a - b) for a, b in zip(wide, narrow)) > TOLERANCE:
            wrong.append(f"{kind} {declared}: 16-bit {wide}, 8-bit {narrow}")
        if max(abs(a - b) for a, b in zip(narrow, want)) > TOLERANCE:
            wrong.append(f"{kind} {declared}: 8-bit {narrow}, made of {want}")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(Path(sys.argv[2]))
    else:
        sys.exit(check(sys.argv[2]))
