#!/usr/bin/env python3
"""The program starts with hostile pictures in the user's card layout and in the room of
the event it opens (an SVG naming itself, one naming a compressed drawing, one carrying a
compressed drawing, a compressed drawing named .png, a 108-megapixel JPEG, a
20,000 x 20,000 PNG): it starts, opens the event, shows its room and names the pictures
it did not load. Place cards of a layout holding "Logo.png" and "logo.png" print each
its own picture (pdfimages -list).

Usage: hostilepictures.py <qvdesk>
"""
import base64
import io
import json
import os
import struct
import subprocess
import sys
import time
import zlib

from PIL import Image

from deskrun import check, conclude, home_env, run, scratch

QVDESK = sys.argv[1]
root, home, docs = scratch("qvhostilepictures-")


def gzip_bomb(size):
    """A drawing compressed to a few hundred kilobytes that inflates to size bytes."""
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    out = [packer.compress(b'<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><!--')]
    blanks = b" " * (1 << 20)
    for _ in range(size >> 20):
        out.append(packer.compress(blanks))
    out.append(packer.compress(b'--><rect width="10" height="10" fill="red"/></svg>'))
    out.append(packer.flush())
    return b"".join(out)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def huge_png(w, h):
    """A whole 1-bit PNG of w x h black pixels."""
    packer = zlib.compressobj(9)
    row = b"\0" * (1 + (w + 7) // 8)
    idat = b"".join(packer.compress(row) for _ in range(h)) + packer.flush()
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 1, 0, 0, 0, 0))
            + png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b""))


def huge_jpeg(w, h):
    """A small JPEG whose frame header says w x h, as a 108-megapixel phone writes."""
    buf = io.BytesIO()
    Image.new("RGB", (16, 16), (128, 128, 128)).save(buf, "JPEG")
    data = bytearray(buf.getvalue())
    i = 2
    while i + 9 < len(data):
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC2):
            data[i + 5:i + 9] = struct.pack(">HH", h, w)
            break
        i += 2 + length
    return bytes(data)


def svg_with_image(href):
    return ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="20" '
            'height="20"><rect width="20" height="20" fill="blue"/>'
            f'<image width="10" height="10" xlink:href="{href}"/></svg>').encode()


def png(colour, size):
    buf = io.BytesIO()
    Image.new("RGB", size, colour).save(buf, "PNG")
    return buf.getvalue()


images = os.path.join(home, ".local", "share", "Quorvel", "images")
cards = os.path.join(home, ".config", "Quorvel", "cards")
os.makedirs(images)
os.makedirs(cards)
bomb = gzip_bomb(100 << 20)
FILES = {
    "bomb.svgz": bomb,
    "selfref.svg": svg_with_image("selfref.svg"),
    "namesbomb.svg": svg_with_image("bomb.svgz"),
    "gzipurl.svg": svg_with_image("data:image/svg+xml;base64," + base64.b64encode(bomb).decode()),
    "svgz.png": bomb,
    "phone.jpg": huge_jpeg(12000, 9000),
    "huge.png": huge_png(20000, 20000),
    "Logo.png": png((255, 0, 0), (60, 60)),
    "logo.png": png((0, 0, 255), (40, 40)),
}
for name, data in FILES.items():
    with open(os.path.join(images, name), "wb") as f:
        f.write(data)
print("on disk:", {n: len(d) for n, d in FILES.items()})
REFUSED = ["svgz.png", "phone.jpg", "huge.png"]

card_pictures = ["phone.jpg", "huge.png", "selfref.svg", "svgz.png", "gzipurl.svg", "Logo.png", "logo.png"]
with open(os.path.join(cards, "own.qvc"), "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<card-config><card-layouts>'
            '<card-layout name="Own" guid="6a1d3c20-5b7e-4c1a-9f3e-2d8b7c41f0f2" format="A4 2 x 5 (90 x 50 mm)">'
            '<card left="0mm" top="0mm" width="90mm" height="50mm">'
            + "".join(f'<image left="{2 + 12 * i}mm" top="5mm" width="10mm" height="10mm" filename="{p}"/>'
                      for i, p in enumerate(card_pictures))
            + '<text-block left="5mm" top="30mm" width="80mm" height="10mm" font-family="Arial" font-size="12">'
              "[FIRSTNAME]</text-block></card></card-layout></card-layouts></card-config>\n")

room_pictures = ["phone.jpg", "selfref.svg", "namesbomb.svg", "gzipurl.svg", "svgz.png", "huge.png", "Logo.png"]
pictures = "".join(f'<picture left="{100 + 250 * i}" top="900" width="200" height="200" filename="{p}" />\n'
                   for i, p in enumerate(room_pictures))
seats = "".join(f'<seat guid="11111111-2222-3333-4444-0000000001{s}0" left="{60 * s}" top="-60" width="60" '
                f'height="60"><GUEST-REF key="{11 + s}"/></seat>' for s in range(2))
event = os.path.join(docs, "pictures.qve")
with open(event, "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<quorvel-event version="1.0" guid="11111111-2222-3333-4444-555555555557">\n<guests>'
            '<guest key="11"><guest-data><FIRSTNAME>Ann</FIRSTNAME><SURNAME>Adams</SURNAME></guest-data></guest>'
            '<guest key="12"><guest-data><FIRSTNAME>Bob</FIRSTNAME><SURNAME>Brown</SURNAME></guest-data></guest>'
            '</guests>\n<rooms><room guid="11111111-2222-3333-4444-0000000000c4" description="Hall"><group>\n'
            '<table left="100" top="300" width="200" height="200" shape="RECT" label="T1">'
            '<table-segment type="FILL" drawtype="rect" left="0" top="0" width="200" height="200" />'
            + seats + "</table>\n" + pictures + "</group></room></rooms>\n</quorvel-event>\n")

pdf = os.path.join(docs, "cards.pdf")
env = home_env(home, QT_QPA_PLATFORM="offscreen")
out = os.path.join(root, "run")
start = time.time()
proc = run(QVDESK, out, [
    "dialog action CLOSE_FORM",
    "png room",
    "state opened.json",
    "action ADDREPORT",
    "dialog field RPT_NAME Cards",
    "dialog field RPT_TYPE PLACECARDS",
    "dialog field RPT_CARDLAYOUT_SEL Own",
    "dialog action CLOSE_OK",
    "file " + pdf,
    "report SAVEREPORTPDF Cards",
    "state printed.json",
    "answer SAVE_CHANGES no",
    "quit",
], env, [event], timeout=600)
print(f"the run took {time.time() - start:.1f} s")
check("stack-overflow" not in proc.stderr and "AddressSanitizer" not in proc.stderr,
      "no crash on the way: " + proc.stderr[-3000:])


def state(name):
    path = os.path.join(out, name)
    check(os.path.exists(path), f"{name} written")
    return json.load(open(path, encoding="utf-8")) if os.path.exists(path) else {}


opened, printed = state("opened.json"), state("printed.json")
check(not opened.get("errors"), f"the event opens without an error: {opened.get('errors')}")
check(opened.get("rooms") == ["Hall"], f"its room is there: {opened.get('rooms')}")
check(os.path.exists(os.path.join(out, "room.png")), "the room was drawn")
told = "\n".join(printed.get("notices", []))
print("told:", told)
for name in REFUSED:
    check(name in told, f"{name} is named to the user: {told}")
for name in ["Logo.png", "logo.png", "selfref.svg"]:
    check(f"{name}:" not in told, f"{name} is not named as missing: {told}")
check(told.count("phone.jpg: it has") == 1, f"each refused picture is named once: {told}")
check(os.path.exists(pdf), "the place cards were printed")
if os.path.exists(pdf):
    listed = subprocess.run(["pdfimages", "-list", pdf], capture_output=True, text=True).stdout.splitlines()[2:]
    sizes = sorted({(int(line.split()[3]), int(line.split()[4])) for line in listed if line.split()[2:3] == ["image"]})
    print("pictures printed:", sizes)
    check((60, 60) in sizes and (40, 40) in sizes, f"Logo.png and logo.png print their own pictures: {sizes}")

conclude(root, "hostile pictures")
