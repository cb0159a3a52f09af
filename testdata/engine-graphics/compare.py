# Compares the engine's page (pdftoppm, 72 dpi) with an outside rendering of the same
# drawing (rsvg-convert, 72 dpi): the drawn extents must have the same size and the pixels
# inside them the same colours, within a tolerance for edge rounding.
#   compare.py outside.png page.png   prints "ok ..." or what differs; exit 1 on a difference
import sys
from PIL import Image, ImageChops


def drawn(path):
    im = Image.open(path).convert("RGBA")
    white = Image.new("RGBA", im.size, (255, 255, 255, 255))
    white.alpha_composite(im)
    im = white.convert("RGB")
    box = ImageChops.invert(im).getbbox()
    return im, box


def main():
    outside, obox = drawn(sys.argv[1])
    page, pbox = drawn(sys.argv[2])
    if not obox or not pbox:
        print("nothing drawn", obox, pbox)
        return 1
    ow, oh = obox[2] - obox[0], obox[3] - obox[1]
    pw, ph = pbox[2] - pbox[0], pbox[3] - pbox[1]
    if abs(ow - pw) > 2 or abs(oh - ph) > 2:
        print("extent differs", (ow, oh), (pw, ph))
        return 1
    w, h = min(ow, pw), min(oh, ph)
    a = outside.crop((obox[0], obox[1], obox[0] + w, obox[1] + h))
    b = page.crop((pbox[0], pbox[1], pbox[0] + w, pbox[1] + h))
    inked = sum(1 for p in a.getdata() if min(p) < 200)
    diff = ImageChops.difference(a, b).convert("L")
    wrong = sum(1 for v in diff.getdata() if v > 80)
    share = wrong / float(w * h)
    if inked < 1500 or share > 0.02:
        print("pixels differ", "inked", inked, "wrong", wrong, "of", w * h)
        return 1
    print("ok", (w, h), "inked", inked, "wrong", wrong)
    return 0


sys.exit(main())
