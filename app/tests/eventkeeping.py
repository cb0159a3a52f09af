#!/usr/bin/env python3
"""The open event keeps what the planner did, as a user meets it: the event opened by
another spelling of its path keeps its lock (a second program is asked about it), and
typing in the event data window is asked about before another event is opened.

Usage: eventkeeping.py <qvdesk>
"""
import json
import os
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

from deskrun import check, conclude, finish_session, home_env, hook, scratch

QVDESK = sys.argv[1]
root, home, docs = scratch("qvkeeping-")
env = home_env(home)
env["QT_QPA_PLATFORM"] = "offscreen"


def start(name, script, args=()):
    out = os.path.join(root, name)
    return out, subprocess.Popen([QVDESK, *args], env=hook(out, script, env), start_new_session=True)


def finish(name, proc, timeout=180):
    finish_session(os.path.join(root, name), proc, timeout)


def state(name, file):
    with open(os.path.join(root, name, file), encoding="utf-8") as f:
        return json.load(f)


def wait_file(path, proc, seconds=120):
    deadline = time.time() + seconds
    while not os.path.exists(path) and time.time() < deadline and proc.poll() is None:
        time.sleep(0.1)
    return os.path.exists(path)


party = os.path.join(docs, "party.qve")
other = os.path.join(docs, "other.qve")
out1, p1 = start("make", [
    "dialog action CLOSE_FORM",
    "file " + party,
    "action SAVEEVENTAS",
    "file " + other,
    "action SAVEEVENTAS",
    "quit",
])
finish("make", p1)
check(os.path.exists(party) and os.path.exists(other), "two events saved")

# Opened as <docs>/./party.qve, then dropped as <docs>/party.qve: the same file.
out2, p2 = start("first", [
    "dialog action CLOSE_FORM",
    "drop " + party,
    "state reopened.json",
    "waitfor second.done",
    "window QVMainForm field EVENTNAME Summer gala",
    "answer EVENTDATA_MODIFIED_APPLY yes",
    "answer SAVE_CHANGES yes",
    "drop " + other,
    "state switched.json",
    "quit",
], [os.path.join(docs, ".", "party.qve")])
check(wait_file(os.path.join(out2, "reopened.json"), p2), "the first program reopened the event")
check(os.path.exists(party + ".lock"), "the event opened again by another spelling keeps its lock")
reopened = state("first", "reopened.json")
check(reopened["eventFile"] == party, f"one name for the open event: {reopened['eventFile']}")
check(reopened["recent"].count(party) == 1 and not any("/./" in r for r in reopened["recent"]),
      f"one recent entry for the file: {reopened['recent']}")

out3, p3 = start("second", [
    "answer REMOVEFILELOCK no",
    "dialog action CLOSE_FORM",
    "state second.json",
    "quit",
], [party])
finish("second", p3)
second = state("second", "second.json")
asked = [a["id"] for a in second["asked"]]
check(asked.count("REMOVEFILELOCK") == 1, f"the second program is asked about the lock: {asked}")
check(second["eventFile"] == "", "answering No opens nothing")
with open(os.path.join(out2, "second.done"), "w") as f:
    f.write("done\n")
finish("first", p2)

switched = state("first", "switched.json")
asked = [a["id"] for a in switched["asked"]]
check(asked[:2] == ["EVENTDATA_MODIFIED_APPLY", "SAVE_CHANGES"],
      f"the typed event name is asked about, then saving: {asked}")
check(switched["eventFile"] == other, "then the other event opened")
names = [e.text for e in ET.parse(party).getroot().iter("EVENTNAME")]
check(names == ["Summer gala"], f"the typed name reached the saved event: {names}")
check(not os.path.exists(party + ".lock") and not os.path.exists(other + ".lock"), "closing released the locks")

conclude(root, "event keeping")
