#!/usr/bin/python3
"""Writes the image fixtures of the engine's image tests into a folder, each with the
pixels PIL reads from it (NAME.rgb: 8-bit RGB rows from the top; NAME.a: alpha bytes).
Formats PIL cannot write (4- and 32-bit and top-down bitmaps, a 1-bit bitmap with its
palette reversed, an interlaced PNG) are put together byte by byte here and read back
by PIL as the oracle."""
import io
import struct
import sys
import zlib
from pathlib import Path

from PIL import Image

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)


def expect(name, image):
    rgba = image.convert("RGBA")
    (out / f"{name}.rgb").write_bytes(rgba.convert("RGB").tobytes())
    (out / f"{name}.a").write_bytes(rgba.getchannel("A").tobytes())


def pattern(w, h):
    return [((x * 37 + y * 11) % 256, (x * 5 + y * 71) % 256, (x * y * 13) % 256) for y in range(h) for x in range(w)]


def save(name, image, **kw):
    path = out / name
    image.save(path, **kw)
    expect(path.stem + path.suffix.replace(".", "_"), Image.open(path))


def bmp(name, w, h, bits, rows_bottom_up, palette=b"", top_down=False):
    stride = ((w * bits + 31) // 32) * 4
    pixels = b"".join(r.ljust(stride, b"\0") for r in rows_bottom_up)
    offset = 14 + 40 + len(palette)
    header = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, -h if top_down else h, 1, bits, 0, len(pixels), 2835, 2835, 0, 0)
    (out / name).write_bytes(header + info + palette + pixels)
    expect(name.replace(".", "_"), Image.open(out / name))


# Bitmaps PIL writes: 1-bit (black 0, white 1), 8-bit palette, 24-bit of width 3 (row padding).
one = Image.new("1", (10, 3))
one.putdata([(x + y) % 3 == 0 for y in range(3) for x in range(10)])
save("bmp1.bmp", one)
pal = Image.new("P", (9, 4))
pal.putpalette([v for i in range(256) for v in ((i * 7) % 256, (i * 3) % 256, 255 - i)])
pal.putdata([(x * 29 + y * 3) % 256 for y in range(4) for x in range(9)])
save("bmp8.bmp", pal)
rgb = Image.new("RGB", (3, 5))
rgb.putdata(pattern(3, 5))
save("bmp24.bmp", rgb)

# 4-bit of width 9: two pixels a byte, rows of 5 bytes padded to 8.
palette16 = b"".join(bytes((i * 16, 255 - i * 16, (i * 40) % 256, 0)) for i in range(16))
rows = [bytes(((x + y) % 16) << 4 | ((x + y + 1) % 16) for x in range(5)) for y in range(3)]
bmp("bmp4.bmp", 9, 3, 4, rows, palette16)
# 32-bit: blue, green, red and a spare byte.
rows = [b"".join(bytes((b, g, r, 0x55)) for r, g, b in pattern(4, 3)[y * 4:(y + 1) * 4]) for y in range(3)]
bmp("bmp32.bmp", 4, 3, 32, rows)
# 24-bit stored top-down (negative height): the first stored row is the top one.
rows = [b"".join(bytes((b, g, r)) for r, g, b in pattern(5, 4)[y * 5:(y + 1) * 5]) for y in range(4)]
bmp("bmptopdown.bmp", 5, 4, 24, rows, top_down=True)
# 1-bit with index 0 white and index 1 black.
rows = [bytes((0b10110000 >> y, 0)) for y in range(2)]
bmp("bmp1inv.bmp", 12, 2, 1, rows, bytes((255, 255, 255, 0, 0, 0, 0, 0)))

# PNG: palette with transparency, grey, 16-bit grey, interlaced RGBA.
pal = Image.new("P", (6, 5))
pal.putpalette([255, 255, 255, 0, 255, 0, 0, 0, 255, 200, 200, 200] + [0] * (252 * 3))
pal.putdata([(x + y) % 4 for y in range(5) for x in range(6)])
pal.info["transparency"] = bytes((0, 128, 255, 255))
save("pal_trns.png", pal, transparency=bytes((0, 128, 255, 255)))
grey = Image.new("L", (7, 3))
grey.putdata([(x * 40 + y * 7) % 256 for y in range(3) for x in range(7)])
save("grey.png", grey)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_png(name, w, h, colour_type, depth, raw_rows, interlaced=False):
    ihdr = struct.pack(">IIBBBBB", w, h, depth, colour_type, 0, 0, 1 if interlaced else 0)
    data = b"".join(b"\0" + r for r in raw_rows)
    (out / name).write_bytes(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", zlib.compress(data))
                             + png_chunk(b"IEND", b""))


# 16-bit grey: PIL narrows such files differently, so the expected bytes are the high
# bytes of the samples (libpng may round up by one).
values = [(x * 9000 + y * 2500) % 65536 for y in range(3) for x in range(5)]
write_png("grey16.png", 5, 3, 0, 16, [b"".join(struct.pack(">H", values[y * 5 + x]) for x in range(5)) for y in range(3)])
(out / "grey16_png.rgb").write_bytes(bytes(v >> 8 for v in values for _ in range(3)))
(out / "grey16_png.a").write_bytes(b"\xff" * 15)

# Adam7 interlaced RGBA of 9 x 7.
w, h = 9, 7
px = [(x * 28 % 256, y * 36 % 256, (x + y) * 15 % 256, (x * y * 20 + 5) % 256) for y in range(h) for x in range(w)]
passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
raw = b""
for x0, y0, dx, dy in passes:
    xs = range(x0, w, dx)
    for y in range(y0, h, dy):
        if len(xs):
            raw += b"\0" + b"".join(bytes(px[y * w + x]) for x in xs)
ihdr = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 1)
(out / "interlaced.png").write_bytes(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", zlib.compress(raw))
                                     + png_chunk(b"IEND", b""))
expect("interlaced_png", Image.open(out / "interlaced.png"))

# A large 1-bit grey PNG (a few KB) and an RGBA one whose alpha is opaque everywhere.
w = h = 4000
row = bytes([0b11110000]) * (w // 8)
write_png("grey1_large.png", w, h, 0, 1, [row] * h)
opaque = Image.new("RGBA", (6, 3), (10, 200, 30, 255))
save("rgba_opaque.png", opaque)

# JPEG: RGB, grey and Adobe CMYK (PIL writes the Adobe marker and inverted data for CMYK).
rgb = Image.new("RGB", (16, 8))
rgb.putdata(pattern(16, 8))
rgb.save(out / "rgb.jpg", quality=90)
rgb.convert("L").save(out / "grey.jpg")
rgb.convert("CMYK").save(out / "cmyk.jpg")

# Broken files: each must give no image and no crash.
good_bmp = (out / "bmp24.bmp").read_bytes()
(out / "broken_short.bmp").write_bytes(good_bmp[:60])
(out / "broken_offset.bmp").write_bytes(good_bmp[:10] + struct.pack("<I", 0x7FFFFFF0) + good_bmp[14:])
huge = bytearray(good_bmp)
struct.pack_into("<ii", huge, 18, 40000, 40000)
(out / "broken_huge.bmp").write_bytes(bytes(huge))
(out / "broken_trunc.png").write_bytes((out / "grey.png").read_bytes()[:40])
huge_png = bytearray((out / "grey.png").read_bytes())
struct.pack_into(">II", huge_png, 16, 100000, 100000)
(out / "broken_huge.png").write_bytes(bytes(huge_png))
(out / "broken.jpg").write_bytes(b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + b"\xff" * 7 + b"\xff\xc0\x00")

# The RGB JPEG damaged in each part: eight bytes cut out 6 bytes into its first quantisation
# table, Huffman table, frame header and scan header, and the file cut off inside its scan
# data.
good_jpg = (out / "rgb.jpg").read_bytes()
sos = good_jpg.index(b"\xff\xda")
for part, marker in (("dqt", b"\xff\xdb"), ("dht", b"\xff\xc4"), ("sof", b"\xff\xc0"), ("sos", b"\xff\xda")):
    at = good_jpg.index(marker) + 6
    (out / f"cut_{part}.jpg").write_bytes(good_jpg[:at] + good_jpg[at + 8:])
(out / "cut_scan.jpg").write_bytes(good_jpg[:sos + 14 + (len(good_jpg) - sos) // 2])

# JPEGs whose segments are whole but which a printer's decoder refuses, stopping the job:
# lossless and differential frames, 12-bit samples, 48 blocks in an interleaved MCU (three
# components sampled 4 x 4), and a file without a scan.
sof = good_jpg.index(b"\xff\xc0")
for name, code in (("lossless", 0xC3), ("differential", 0xC5)):
    (out / f"refused_{name}.jpg").write_bytes(good_jpg[:sof + 1] + bytes((code,)) + good_jpg[sof + 2:])
(out / "refused_12bit.jpg").write_bytes(good_jpg[:sof + 4] + b"\x0c" + good_jpg[sof + 5:])
wide = bytearray(good_jpg)
for k in range(3):
    wide[sof + 11 + 3 * k] = 0x44
(out / "refused_48blocks.jpg").write_bytes(bytes(wide))
(out / "refused_noscan.jpg").write_bytes(good_jpg[:sos] + b"\xff\xd9")
# Readable JPEGs: progressive, and two stray zero bytes after the first segment.
rgb.save(out / "progressive.jpg", quality=90, progressive=True)
first_end = 4 + int.from_bytes(good_jpg[4:6], "big")
(out / "stray.jpg").write_bytes(good_jpg[:first_end] + b"\0\0" + good_jpg[first_end:])
