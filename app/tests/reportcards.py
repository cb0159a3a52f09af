#!/usr/bin/env python3
"""Reports of a seated event through the whole program: the seat list goes table by table,
seats ascending; place cards print the pictures of the shipped "Ticket" and "Name card"
layouts; after the barcode data is changed in the report's settings the next run prints
the new codes (read back with zbarimg).

Usage: reportcards.py <qvdesk>
"""
import json
import os
import re
import subprocess
import sys

from deskrun import check, conclude, home_env, run, scratch

QVDESK = sys.argv[1]
root, _, docs = scratch("qvreportcards-")

# Two tables of three seats; the guests sit across both, so that an order by guest alone
# would mix the tables. A second room holds two tables of one name.
GUESTS = [("11", "Ann", "Adams", 2, 1), ("12", "Bob", "Brown", 1, 3), ("13", "Cy", "Clark", 1, 1),
          ("14", "Di", "Dunn", 2, 2), ("15", "Eve", "Evans", 3, 1), ("16", "Fay", "Fox", 4, 2)]
LABELS = {1: "T1", 2: "T2", 3: "T9", 4: "T9"}


def table(label, x, number):
    seats = ""
    for s in range(3):
        guest = [g for g in GUESTS if g[3] == number and g[4] == s + 1]
        seats += (f'<seat guid="11111111-2222-3333-4444-0000000{number}{s}00" left="{60 * s}" top="-60" width="60" '
                  f'height="60">' + (f'<GUEST-REF key="{guest[0][0]}"/>' if guest else "") + "</seat>")
    return (f'<table left="{x}" top="300" width="200" height="200" shape="RECT" label="{label}">'
            '<table-segment type="FILL" drawtype="rect" left="0" top="0" width="200" height="200" />'
            + seats + "</table>\n")


event = os.path.join(docs, "seated.qve")
with open(event, "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<quorvel-event version="1.0" guid="11111111-2222-3333-4444-555555555556">\n<guests>'
            + "".join(f'<guest key="{k}"><guest-data><FIRSTNAME>{fn}</FIRSTNAME><SURNAME>{sn}</SURNAME>'
                      f'</guest-data></guest>' for k, fn, sn, _, _ in GUESTS)
            + '</guests>\n<rooms><room guid="11111111-2222-3333-4444-0000000000c2" description="Hall"><group>\n'
            + table("T1", 100, 1) + table("T2", 600, 2)
            + '</group></room>\n<room guid="11111111-2222-3333-4444-0000000000c3" description="Annex"><group>\n'
            + table("T9", 100, 3) + table("T9", 600, 4)
            + "</group></room></rooms>\n</quorvel-event>\n")

pdf = {name: os.path.join(docs, name + ".pdf") for name in ("seats", "codes-a", "codes-b", "namecards")}
env = home_env(os.path.join(root, "home"), QT_QPA_PLATFORM="offscreen")
out = os.path.join(root, "run")
run(QVDESK, out, [
    "dialog action CLOSE_FORM",
    "action ADDREPORT",
    "dialog field RPT_NAME Seats",
    "dialog field RPT_TYPE SEATLIST",
    "dialog action CLOSE_OK",
    "file " + pdf["seats"],
    "report SAVEREPORTPDF Seats",
    "action ADDREPORT",
    "dialog field RPT_NAME Cards",
    "dialog field RPT_TYPE PLACECARDS",
    "dialog field RPT_CARDLAYOUT_SEL Ticket",
    "dialog field TCK_BARCODE_DATA A-{{guestid}}",
    "dialog action CLOSE_OK",
    "file " + pdf["codes-a"],
    "report SAVEREPORTPDF Cards",
    "report EDITREPORT Cards",
    "dialog field TCK_BARCODE_DATA B-{{guestid}}",
    "dialog action CLOSE_OK",
    "file " + pdf["codes-b"],
    "report SAVEREPORTPDF Cards",
    "report EDITREPORT Cards",
    "dialog field RPT_CARDLAYOUT_SEL Name card",
    "dialog action CLOSE_OK",
    "file " + pdf["namecards"],
    "report SAVEREPORTPDF Cards",
    "state reports.json",
    "answer SAVE_CHANGES no",
    "quit",
], env, [event], timeout=300)

state_file = os.path.join(out, "reports.json")
check(os.path.exists(state_file), "the state was written")
state = json.load(open(state_file, encoding="utf-8")) if os.path.exists(state_file) else {}
check(not state.get("errors"), f"no errors: {state.get('errors')}")
check(not state.get("notices"), f"no picture is missing: {state.get('notices')}")
for name, path in pdf.items():
    check(os.path.exists(path), f"{name} saved as PDF")

# The seat list: every seat once, table by table, seats ascending, the guests where they sit.
if os.path.exists(pdf["seats"]):
    text = subprocess.run(["pdftotext", "-layout", pdf["seats"], "-"], capture_output=True, text=True).stdout
    rows = [(m.group(1), int(m.group(2)), m.group(3).strip()) for m in
            re.finditer(r"^[ \t]*(T\d)[ \t]+(\d+)[ \t]*(.*)$", text, re.M)]
    check([(t, s) for t, s, _ in rows] == [(t, s) for t in ("T1", "T2", "T9", "T9") for s in (1, 2, 3)],
          f"the seat list goes table by table, seats ascending: {rows}\n{text}")
    for _, fn, sn, t, s in GUESTS:
        check(any(r[:2] == (LABELS[t], s) and fn in r[2] and sn in r[2] for r in rows),
              f"{fn} {sn} on {LABELS[t]} seat {s}: {rows}")
    # The two tables named T9 each keep their seats together.
    check(len(rows) == 12 and "Eve" in rows[6][2] and "Fay" in rows[10][2] and not rows[7][2] and not rows[9][2],
          f"each T9 table's seats together: {rows[6:]}")


def codes(path):
    stem = path[:-4]
    subprocess.run(["pdftoppm", "-r", "150", "-png", path, stem], check=False)
    found = []
    for page in sorted(p for p in os.listdir(docs) if p.startswith(os.path.basename(stem) + "-") and p.endswith(".png")):
        z = subprocess.run(["zbarimg", "-q", "--nodbus", "--raw", os.path.join(docs, page)], capture_output=True,
                           text=True)
        found += [c for c in z.stdout.splitlines() if c.strip()]
    return sorted(found)


def pictures(path):
    listed = subprocess.run(["pdfimages", "-list", path], capture_output=True, text=True).stdout.splitlines()[2:]
    return sum(1 for line in listed if line.split()[2:3] == ["image"])


if os.path.exists(pdf["codes-a"]) and os.path.exists(pdf["codes-b"]):
    first, second = codes(pdf["codes-a"]), codes(pdf["codes-b"])
    check(len(first) == len(GUESTS) and all(c.startswith("A-") for c in first), f"the first run's codes: {first}")
    check(len(second) == len(GUESTS) and all(c.startswith("B-") for c in second),
          f"after the change, the new codes: {second}")
    check([c[2:] for c in first] == [c[2:] for c in second], f"the same guests: {first} {second}")
    check(pictures(pdf["codes-a"]) == len(GUESTS), "the star on every ticket: " + str(pictures(pdf["codes-a"])))
if os.path.exists(pdf["namecards"]):
    check(pictures(pdf["namecards"]) == len(GUESTS), "the laurel on every name card: " +
          str(pictures(pdf["namecards"])))
    subprocess.run(["pdftoppm", "-r", "60", "-png", "-singlefile", pdf["namecards"],
                    os.path.join(root, "namecards")], check=False)

conclude(root, "report cards")
