#!/usr/bin/env python3
"""Draws the shipped face layer strips (data/images/roles/FACE_M_LAYER_n.png,
FACE_F_LAYER_n.png: one 60 x 60 cell per variant) and the action pictures of the role
manager, the user manager and the role picture window (data/images/actions, 16 x 16).

Run from the repository root: python3 scripts/make_role_pictures.py
"""
import os
import sys

from PIL import Image, ImageDraw

CELL = 60
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
ROLES = os.path.join(ROOT, "data", "images", "roles")
ACTIONS = os.path.join(ROOT, "data", "images", "actions")

SKINS = [(255, 224, 189), (234, 192, 134), (198, 134, 66), (141, 85, 36)]
HAIRS = [(40, 30, 20), (200, 160, 60), (120, 60, 20), (150, 150, 150), (200, 60, 20)]


def strip(cells, draw_cell):
    img = Image.new("RGBA", (CELL * cells, CELL), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    for k in range(cells):
        draw_cell(d, k * CELL, k)
    return img


def head(d, x, k):
    d.ellipse((x + 12, x * 0 + 8, x + 48, 52), fill=SKINS[k], outline=(90, 60, 40))
    d.ellipse((x + 8, 26, x + 14, 36), fill=SKINS[k])   # ears
    d.ellipse((x + 46, 26, x + 52, 36), fill=SKINS[k])


def body(d, x, k):
    colours = [(60, 90, 160), (160, 40, 40), (40, 120, 60), (90, 90, 90)]
    d.pieslice((x + 6, 46, x + 54, 90), 180, 360, fill=colours[k])


def hair_short(d, x, k):
    if k == 0:
        return  # bald
    c = HAIRS[k - 1]
    d.pieslice((x + 11, 6, x + 49, 40), 180, 360, fill=c)
    d.rectangle((x + 11, 20, x + 15, 28), fill=c)
    d.rectangle((x + 45, 20, x + 49, 28), fill=c)


def hair_long(d, x, k):
    c = HAIRS[k % len(HAIRS)]
    d.pieslice((x + 9, 4, x + 51, 42), 180, 360, fill=c)
    d.rectangle((x + 9, 22, x + 16, 54 - (k % 2) * 12), fill=c)
    d.rectangle((x + 44, 22, x + 51, 54 - (k % 2) * 12), fill=c)


def eyes(d, x, k):
    if k == 0:
        d.ellipse((x + 21, 25, x + 26, 30), fill=(30, 30, 30))
        d.ellipse((x + 34, 25, x + 39, 30), fill=(30, 30, 30))
    elif k == 1:
        d.line((x + 20, 28, x + 27, 28), fill=(30, 30, 30), width=2)
        d.line((x + 33, 28, x + 40, 28), fill=(30, 30, 30), width=2)
    else:
        iris = [(60, 110, 200), (60, 140, 60)][k - 2]
        for ex in (20, 33):
            d.ellipse((x + ex, 24, x + ex + 7, 31), fill=(255, 255, 255), outline=(30, 30, 30))
            d.ellipse((x + ex + 2, 26, x + ex + 5, 29), fill=iris)


def mouth(d, x, k):
    if k == 0:
        d.arc((x + 22, 32, x + 38, 44), 20, 160, fill=(150, 40, 40), width=2)
    elif k == 1:
        d.line((x + 24, 41, x + 36, 41), fill=(150, 40, 40), width=2)
    elif k == 2:
        d.ellipse((x + 26, 38, x + 34, 45), fill=(150, 40, 40))
    else:
        d.chord((x + 22, 34, x + 38, 46), 0, 180, fill=(220, 80, 90))


def beard(d, x, k):
    c = HAIRS[(k - 1) % len(HAIRS)]
    if k == 1:
        d.rectangle((x + 23, 36, x + 37, 38), fill=c)  # moustache
    elif k == 2:
        d.chord((x + 14, 24, x + 46, 54), 20, 160, fill=c)
    elif k == 3:
        d.polygon([(x + 25, 44), (x + 35, 44), (x + 30, 54)], fill=c)


def earrings(d, x, k):
    colours = [None, (230, 190, 40), (200, 200, 210), (200, 40, 90)]
    if colours[k]:
        d.ellipse((x + 8, 36, x + 13, 41), fill=colours[k])
        d.ellipse((x + 47, 36, x + 52, 41), fill=colours[k])


def glasses(d, x, k):
    if k == 0:
        return
    c = (20, 20, 20)
    if k == 1:
        d.ellipse((x + 17, 22, x + 29, 33), outline=c, width=2)
        d.ellipse((x + 31, 22, x + 43, 33), outline=c, width=2)
    else:
        d.rectangle((x + 17, 23, x + 29, 32), outline=c, width=2)
        d.rectangle((x + 31, 23, x + 43, 32), outline=c, width=2)
    d.line((x + 29, 27, x + 31, 27), fill=c, width=2)


FACES = {
    "FACE_M": [(4, body), (4, head), (6, hair_short), (4, eyes), (4, mouth), (4, beard), (3, glasses)],
    "FACE_F": [(4, body), (4, head), (5, hair_long), (4, eyes), (4, mouth), (4, earrings), (3, glasses)],
}


def action(name, paint):
    img = Image.new("RGBA", (16, 16), (0, 0, 0, 0))
    paint(ImageDraw.Draw(img))
    img.save(os.path.join(ACTIONS, name + ".png"))


def person(d, c=(70, 100, 170)):
    d.ellipse((4, 1, 10, 7), fill=c)
    d.pieslice((1, 8, 13, 20), 180, 360, fill=c)


def plus(d):
    d.rectangle((11, 8, 12, 15), fill=(20, 140, 40))
    d.rectangle((8, 11, 15, 12), fill=(20, 140, 40))


def cross(d):
    d.line((8, 8, 15, 15), fill=(200, 30, 30), width=2)
    d.line((15, 8, 8, 15), fill=(200, 30, 30), width=2)


def pencil(d):
    d.line((7, 15, 15, 7), fill=(200, 150, 30), width=3)
    d.point((7, 15), fill=(30, 30, 30))


def tree(d):
    d.rectangle((1, 1, 6, 4), fill=(90, 120, 180))
    d.line((3, 5, 3, 12), fill=(80, 80, 80))
    d.line((3, 8, 7, 8), fill=(80, 80, 80))
    d.line((3, 12, 7, 12), fill=(80, 80, 80))
    d.rectangle((7, 6, 11, 9), fill=(90, 160, 90))


def floppy(d):
    d.rectangle((2, 2, 13, 13), fill=(50, 70, 140))
    d.rectangle((5, 2, 10, 6), fill=(220, 220, 220))
    d.rectangle((4, 9, 11, 13), fill=(250, 250, 250))


def folder(d):
    d.polygon([(1, 4), (6, 4), (7, 6), (14, 6), (14, 13), (1, 13)], fill=(230, 190, 70), outline=(150, 110, 30))


def reset(d):
    d.arc((2, 2, 13, 13), 40, 340, fill=(30, 110, 170), width=2)
    d.polygon([(11, 1), (14, 5), (9, 5)], fill=(30, 110, 170))


def face(d):
    d.ellipse((2, 1, 13, 14), fill=(255, 224, 189), outline=(90, 60, 40))
    d.point((6, 6), fill=(0, 0, 0))
    d.point((10, 6), fill=(0, 0, 0))
    d.arc((5, 7, 11, 12), 20, 160, fill=(150, 40, 40))


def picture(d):
    d.rectangle((1, 3, 14, 13), fill=(180, 210, 240), outline=(80, 80, 80))
    d.polygon([(2, 12), (6, 7), (9, 10), (11, 8), (13, 12)], fill=(60, 140, 60))
    d.ellipse((9, 4, 12, 7), fill=(240, 200, 40))


def grid(n):
    def paint(d):
        step = 16 // n
        for i in range(n):
            for j in range(n):
                d.rectangle((i * step + 1, j * step + 1, i * step + step - 2, j * step + step - 2), fill=(70, 100, 170))
    return paint


def lines(d):
    for y in (2, 7, 12):
        d.rectangle((1, y, 3, y + 2), fill=(70, 100, 170))
        d.line((5, y + 1, 14, y + 1), fill=(60, 60, 60))


def details(d):
    d.rectangle((1, 1, 14, 3), fill=(160, 160, 160))
    for y in (6, 10, 14):
        d.line((1, y, 14, y), fill=(60, 60, 60))
    d.line((6, 1, 6, 14), fill=(120, 120, 120))


def both(*painters):
    def paint(d):
        for p in painters:
            p(d)
    return paint


ACTION_PICTURES = {
    "role_add": both(tree, plus), "role_remove": both(tree, cross), "role_edit": both(tree, pencil),
    "roles_reset": reset, "roles_save": floppy, "roles_load": folder,
    "user_add": both(person, plus), "user_remove": both(person, cross), "user_edit": both(person, pencil),
    "face_build": both(face, plus), "image_import": both(picture, plus), "image_delete": both(picture, cross),
    "face_edit": both(face, pencil), "image_add": picture, "imagesel_icons": grid(2),
    "imagesel_largeicons": grid(1), "imagesel_list": lines, "imagesel_details": details,
}


def main():
    os.makedirs(ROLES, exist_ok=True)
    os.makedirs(ACTIONS, exist_ok=True)
    for facetype, layers in FACES.items():
        for n, (cells, draw) in enumerate(layers, start=1):
            strip(cells, draw).save(os.path.join(ROLES, "%s_LAYER_%d.png" % (facetype, n)))
    for name, paint in ACTION_PICTURES.items():
        action(name, paint)
    return 0


if __name__ == "__main__":
    sys.exit(main())
