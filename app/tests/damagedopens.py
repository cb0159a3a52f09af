#!/usr/bin/env python3
"""Damaged files through every way the program opens one: the command line, the last
event at start-up, the recent files, a dropped file, and the import commands. Each time
the program shows an error that names the file, keeps the open event as it was and
closes normally.

Usage: damagedopens.py <qvdesk> <source folder>
"""
import json
import os
import random
import sys

from deskrun import check, conclude, home_env, run, scratch

QVDESK = sys.argv[1]
SOURCE = sys.argv[2]
# Each case has a home of its own below its folder.
root, _, docs = scratch("qvdamagedopens-")
rnd = random.Random(46)
garbage = bytes(rnd.randrange(256) for _ in range(4096))
with open(os.path.join(SOURCE, "testdata", "event", "format1.qve"), "rb") as f:
    event_text = f.read()


def write(name, data):
    path = os.path.join(docs, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


# What the readers get: bytes that are no document, a document cut short, and text that
# cannot be decoded.
cut_event = write("cut.qve", event_text[: len(event_text) // 2])
random_event = write("random.qve", garbage)
cut_room = write("cut.qvr", b'<?xml version="1.0"?><group><table left="0" top="0" width="9"')
random_room = write("random.qvr", garbage)
cut_report = write("cut.qvx", b'<?xml version="1.0"?><reports><report name="a"><report-data>')
random_report = write("random.qvx", garbage)
odd_list = write("odd.qva", b"\xff\xfeA\x00,\x00B")  # UTF-16 with half a unit at the end
odd_csv = write("odd.csv", b"\xff\xfeN\x00a\x00,")

# name: (file, command-line arguments, user settings, script lines before the check)
cases = {
    "argument-cut": (cut_event, [cut_event], "", []),
    "argument-random": (random_event, [random_event], "", []),
    "lastfile": (cut_event, [], f"[Settings]\nSYS_AUTOLOADEVENT=1\nSYS_EVENTFILENAME={cut_event}\n", []),
    "recent": (random_event, [], f"[Recent Files]\nRecent0={random_event}\n", ["menu RECENTFILES_SEL 0"]),
    "drop": (cut_event, [], "", ["drop " + cut_event]),
    "room-cut": (cut_room, [], "", ["file " + cut_room, "action IMPORTROOM"]),
    "room-random": (random_room, [], "", ["file " + random_room, "action IMPORTROOM"]),
    "report-cut": (cut_report, [], "", ["file " + cut_report, "action IMPORTREPORT"]),
    "report-random": (random_report, [], "", ["file " + random_report, "action IMPORTREPORT"]),
    "personlist": (odd_list, [], "", ["file " + odd_list, "action LOADPERSONLIST"]),
    "csv": (odd_csv, [], "", ["file " + odd_csv, "action IMPORTGUESTLIST_FILE"]),
}

for name, (damaged, args, settings, steps) in cases.items():
    out = os.path.join(root, name)
    home = os.path.join(out, "home")
    config = os.path.join(home, ".config", "Quorvel")
    os.makedirs(config)
    if settings:
        with open(os.path.join(config, "qvuser.ini"), "w", encoding="utf-8") as f:
            f.write(settings)
    env = home_env(home, QT_QPA_PLATFORM="offscreen")
    script = ["dialog action CLOSE_FORM", "state before.json", *steps, "waiterror", "state after.json", "quit"]
    proc = run(QVDESK, out, script, env, args)
    check("error in an event handler" not in proc.stderr, f"{name}: an exception reached the event loop")
    states = {}
    for s in ("before", "after"):
        path = os.path.join(out, s + ".json")
        check(os.path.exists(path), f"{name}: the program ran on to {s}.json")
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                states[s] = json.load(f)
    if len(states) == 2:
        before, after = states["before"], states["after"]
        errors = after["errors"]
        check(any(os.path.basename(damaged) in e for e in errors), f"{name}: an error names the file: {errors}")
        check(after["eventFile"] == "", f"{name}: the new event stays open: {after['eventFile']}")
        check(after["guests"] == before["guests"], f"{name}: the guests are as they were: {after['guests']}")

conclude(root, "damaged files")
