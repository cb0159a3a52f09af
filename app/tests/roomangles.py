#!/usr/bin/env python3
"""An event whose room holds angles at the ends of 32 bits (object group, seat, table
segment, dance floor segment) opens without an error, shows its room, and Save As writes
it with every angle turned into 0..359; the saved event opens again as it was.

Usage: roomangles.py <qvdesk>
"""
import json
import os
import re
import sys

from deskrun import check, conclude, home_env, run, scratch

QVDESK = sys.argv[1]
root, _, docs = scratch("qvroomangles-")

ANGLES = ["2147483647", "-2147483648", "1e10", "nan"]
objects = []
for i, a in enumerate(ANGLES):
    x = 100 + 400 * i
    objects.append(
        f'<object-group left="{x}" top="100" width="200" height="200" angle="{a}">'
        f'<shape drawtype="rect" left="0" top="0" width="50" height="50" /></object-group>\n'
        f'<table left="{x}" top="500" width="200" height="200" shape="RECT">'
        f'<table-segment type="FILL" drawtype="rect" left="0" top="0" width="200" height="200" angle="{a}" />'
        f'<seat guid="11111111-2222-3333-4444-00000000d00{i}" left="0" top="-60" width="60" height="60" angle="{a}">'
        + ('<GUEST-REF key="12"/>' if i == 0 else "")
        + "</seat></table>\n"
        f'<dancefloor left="{x}" top="900" width="300" height="300">'
        f'<table-segment type="FILL" drawtype="rect" left="0" top="0" width="300" height="300" angle="{a}" />'
        "</dancefloor>\n"
    )
event = os.path.join(docs, "angles.qve")
with open(event, "w", encoding="utf-8") as f:
    f.write(
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<quorvel-event version="1.0" guid="11111111-2222-3333-4444-555555555555">\n'
        '<guests><guest key="12"><guest-data><SURNAME>Twelve</SURNAME></guest-data></guest></guests>\n'
        '<rooms><room guid="11111111-2222-3333-4444-0000000000c1" description="Hall"><group>\n'
        + "".join(objects)
        + "</group></room></rooms>\n</quorvel-event>\n"
    )
saved = os.path.join(docs, "saved.qve")


def state(out, name):
    path = os.path.join(out, name)
    check(os.path.exists(path), f"{name} written")
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f)


env = home_env(os.path.join(root, "home"), QT_QPA_PLATFORM="offscreen")
first = os.path.join(root, "first")
proc = run(QVDESK, first, ["dialog action CLOSE_FORM", "png room", "state opened.json", "file " + saved,
                           "action SAVEEVENTAS", "state saved.json", "quit"], env, [event])
check("rounded value" not in proc.stderr, "no rounding failure on the way")
opened, after = state(first, "opened.json"), state(first, "saved.json")
if opened and after:
    check(not opened["errors"], f"the event opens without an error: {opened['errors']}")
    check(opened["rooms"] == ["Hall"], f"its room is there: {opened['rooms']}")
    check(not after["errors"], f"Save As reports nothing: {after['errors']}")
    check(after["eventFile"] == saved and not after["modified"], f"Save As took: {after['eventFile']}")
check(os.path.exists(saved), "Save As wrote the event")
if os.path.exists(saved):
    text = open(saved, encoding="utf-8").read()
    angles = [int(a) for a in re.findall(r'angle="(-?\d+)"', text)]
    check(angles and all(0 <= a < 360 for a in angles), f"the angles written lie in one turn: {angles}")
    check(sorted(set(angles)) == [127, 232], f"2^31-1 and -2^31 turn into 127 and 232: {sorted(set(angles))}")
    again = os.path.join(root, "again")
    run(QVDESK, again, ["dialog action CLOSE_FORM", "state reopened.json", "quit"], env, [saved])
    reopened = state(again, "reopened.json")
    if reopened:
        check(not reopened["errors"], f"the saved event opens again: {reopened['errors']}")
        check(reopened["rooms"] == ["Hall"] and "Twelve" in json.dumps(reopened["seats"]),
              f"room and seating kept: {reopened['rooms']} {reopened['seats']}")

conclude(root, "room angles")
