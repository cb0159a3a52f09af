#!/usr/bin/env python3
"""A large event as a user meets it: qvdesk on an empty home folder imports a CSV guest list
of thousands of rows, saves and opens the event again, selects every guest, invites them,
deletes a thousand, drops guests on a table and imports more rows, in groups of twenty, held
together, with three couples in each group, a link to the next group and a -5 between
every other pair of neighbouring groups; 389 of them are seated into a hall of 1,330 free
seats. Each step's time is printed
beside its bound; a step that takes longer fails.

Usage: largeevent.py <qvdesk> [guests]
The bounds hold for a sanitized build on a loaded machine; a plain build has a tenth.
"""
import json
import os
import subprocess
import sys
import time

from deskrun import WAIT_LIMIT_S, check, check_ended, conclude, home_env, hook, scratch

QVDESK = sys.argv[1]
GUESTS = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
# Seconds per step at 10,000 guests under the sanitizers, scaled with the guests: about
# three times what a step takes beside a full test run on 2 cores, so that only a cost that
# grows faster than the guests (the old per-guest rebuilds took minutes) goes over.
BOUNDS = {"import": 270, "open": 180, "select all": 60, "invite": 90, "delete 1,000": 180, "drop": 60}
# Seconds whatever the guests, plain and sanitized: steps of a fixed size. The seating reads
# the guests it seats and their groups, and the hall's seats (minutes when every placed
# relative measured the hall: 316 s sanitized on an idle machine; 20 s now, and up to 134 s
# on eight cores loaded to three times their number); the second import reads 1,000 rows in
# groups held together (up to 86 s on that loaded machine).
FIXED_BOUNDS_S = {"seat 389": {False: 15, True: 480}, "import 1,000 more": {False: 12, True: 180}}
HALL_TABLES = 133  # round tables of ten beside the table of six: 1,330 free seats
SANITIZED = "ASAN_OPTIONS" in os.environ or "UBSAN_OPTIONS" in os.environ

root, home, docs = scratch("qvlarge-")
config = os.path.join(home, ".config", "Quorvel")
os.makedirs(config)
with open(os.path.join(config, "qvuser.ini"), "w", encoding="utf-8") as f:
    f.write("[Import Settings]\nColMapping=FIRSTNAME,SURNAME,CITY,GROUPID\nSkipHeader=1\n"
            "[Settings2]\nSYS_USE_GA_SEATING=0\nSYS_GROUP_COHESION_PREF=3\n")


def write_csv(name, first, count, groups=False):
    path = os.path.join(docs, name)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("First name,Surname,City,Group\r\n")
        for i in range(first, first + count):
            f.write(f"Guest{i},Family{i // 3},Köln," + (f"G{i // 20}" if groups else "") + "\r\n")
    return path


guests_csv = write_csv("guests.csv", 0, GUESTS)
more_csv = write_csv("more.csv", GUESTS, 1000, groups=True)
hall_guests = [f"Guest{i} Family{i // 3}" for i in range(GUESTS, GUESTS + 389)]
event_file = os.path.join(docs, "large.qve")
doomed = "|".join(f"Guest{i} Family{i // 3}" for i in range(1000, 2000))
seated = "|".join(f"Guest{i} Family{i // 3}" for i in range(6))


def guest_name(i):
    return f"Guest{i} Family{i // 3}"


more_groups = range(GUESTS, GUESTS + 1000, 20)
couples = "|".join(f"{guest_name(b + k)}|{guest_name(b + k + 1)}" for b in more_groups for k in (0, 2, 4))
links = "|".join(f"{guest_name(b + 6)}|{guest_name(b + 26)}" for b in more_groups if b + 26 < GUESTS + 1000)
dislikes = "|".join(f"{guest_name(b + 19)}|{guest_name(b + 20)}" for b in more_groups[::2] if b + 20 < GUESTS + 1000)

# (step, script lines); each step ends with a state file written after it.
steps = [
    ("start", ["dialog action CLOSE_FORM", "action NEWEVENT"]),
    ("import", ["file " + guests_csv, "action IMPORTGUESTLIST_FILE", "dialog action CLOSE_OK", "dialog button OK"]),
    ("save", ["file " + event_file, "action SAVEEVENTAS"]),
    ("open", ["action NEWEVENT", "drop " + event_file]),
    ("select all", ["action GUESTLIST_SELECTALL"]),
    ("invite", ["action INVITEGUEST"]),
    ("select 1,000", ["select " + doomed]),
    ("delete 1,000", ["action REMOVEPERSON", "dialog button Yes"]),
    ("room", ["action ADDROOM", "action ROOM_DESIGNER", "dragtable 200 150 Round table for 6",
              "action GUEST_PLACEMENT", "select " + seated]),
    ("drop", ["dragguests 1 1"]),
    ("import 1,000 more", ["file " + more_csv, "action IMPORTGUESTLIST_FILE", "dialog action CLOSE_OK", "dialog button OK"]),
    ("relations", ["relate 5 ESCORT " + couples, "relate 3 - " + links, "relate -5 - " + dislikes]),
    ("hall", ["action ROOM_DESIGNER"]
     + [f"dragtable {300 + (t % 12) * 250} {150 + (t // 12) * 250} Round table for 10" for t in range(HALL_TABLES)]
     + ["action GUEST_PLACEMENT", "select " + "|".join(hall_guests)]),
    ("seat 389", ['menu SEATGUEST_SEL in Room "New Room"']),
]
script = []
for name, lines in steps:
    script += lines + [f"state {name.replace(' ', '_').replace(',', '')}.json"]
script += ["answer SAVE_CHANGES no", "quit"]

out = os.path.join(root, "run")
env = home_env(home, QT_QPA_PLATFORM="offscreen")
proc = subprocess.Popen([QVDESK], env=hook(out, script, env), stderr=subprocess.PIPE, text=True)
# The hook names each script line as it is done: a step's time runs from the state line
# before it to its own.
done = []
tail = []
deadline = time.monotonic() + WAIT_LIMIT_S
for line in proc.stderr:
    tail = (tail + [line])[-40:]
    if line.startswith("qvdesk test hook: done: "):
        done.append((time.monotonic(), line[len("qvdesk test hook: done: "):].rstrip("\n")))
    if time.monotonic() > deadline:
        proc.kill()
        break
rc = proc.wait()
check_ended(out, rc, "".join(tail))


def state(name):
    path = os.path.join(out, name.replace(" ", "_").replace(",", "") + ".json")
    if not os.path.exists(path):
        check(False, f"the run got to {name}")
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f)


marks = [t for t, line in done if line.startswith("state ")]
scale = max(GUESTS / 10000, 0.5) * (1 if SANITIZED else 0.1)
print(f"{GUESTS} guests:")
for k, (name, _) in enumerate(steps):
    if k == 0 or k >= len(marks):
        continue
    took = marks[k] - marks[k - 1]
    bound = BOUNDS.get(name)
    bound = bound * scale if bound else FIXED_BOUNDS_S[name][SANITIZED] if name in FIXED_BOUNDS_S else 0
    print(f"  {name:<18} {took:7.2f} s" + (f"   (bound {bound:.1f} s)" if bound else ""))
    if bound:
        check(took <= bound, f"{name} took {took:.1f} s, over {bound:.1f} s")


def counts(s):
    return s["statusCounts"] if s else None


imported = state("import")
if imported:
    check(len(imported["guests"]) == GUESTS, f"every row became a guest: {len(imported['guests'])}")
    check(not imported["errors"], f"no errors: {imported['errors'][:3]}")
opened = state("open")
if opened:
    check(len(opened["guests"]) == GUESTS and opened["eventFile"] == event_file,
          f"the saved event opens with its guests: {len(opened['guests'])} {opened['eventFile']}")
invited = state("invite")
if invited:
    check(counts(invited)[:2] == [str(GUESTS), str(GUESTS)], f"every guest invited: {counts(invited)}")
deleted = state("delete 1,000")
if deleted:
    names = {g["FIRSTNAME"] for g in deleted["guests"]}
    check(len(deleted["guests"]) == GUESTS - 1000 and "Guest1000" not in names and "Guest999" in names,
          f"the thousand selected guests are gone: {len(deleted['guests'])}")
dropped = state("drop")
if dropped:
    check(len(dropped["seats"]) == 6, f"the six guests sit at the table: {dropped['seats']}")
    check(counts(dropped)[5] == "6", f"the status bar counts them seated: {counts(dropped)}")
more = state("import 1,000 more")
if more:
    check(len(more["guests"]) == GUESTS, f"the thousand more joined: {len(more['guests'])}")

hall = state("hall")
seated_hall = state("seat 389")
if hall and seated_hall:
    check(len(hall["seats"]) == 6, f"the hall holds the six guests before: {len(hall['seats'])}")
    missing = [n for n in hall_guests if n not in seated_hall["seats"]]
    check(not missing, f"the 389 guests sit in the hall: {len(seated_hall['seats'])} seated, missing {missing[:3]}")

conclude(root, "large event")
