#!/usr/bin/env python3
"""Damaged event containers given to qvdesk on the command line, as a file manager does:
the program shows the error, keeps running with a new event and closes normally.

Usage: damagedcontainers.py <qvdesk>
"""
import json
import os
import random
import sqlite3
import sys

from deskrun import check, conclude, home_env, run, scratch

QVDESK = sys.argv[1]
root, home, docs = scratch("qvdamaged-")
env = home_env(home, QT_QPA_PLATFORM="offscreen")

rnd = random.Random(45)
garbage = bytes(rnd.randrange(256) for _ in range(8192))


def no_columns(path):
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE metadata (x INTEGER)")
    db.execute("INSERT INTO metadata VALUES (1)")
    db.commit()
    db.close()


def container(path, chrfiles="id char(255) primary key, chardata CLOB, timestamp datetime, "
              "hostname char(255), uid char(255)", row=None):
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE metadata (_key char(32) primary key, _value char(255))")
    db.execute("INSERT INTO metadata VALUES ('VERSION', '1')")
    db.execute(f"CREATE TABLE chrfiles ({chrfiles})")
    guests = "".join(f"<guest><guest-data><SURNAME>Guest {i}</SURNAME></guest-data></guest>" for i in range(300))
    event = f'<?xml version="1.0" encoding="UTF-8"?><quorvel-event version="3.0"><guests>{guests}</guests></quorvel-event>'
    db.execute("INSERT INTO chrfiles VALUES (?, ?, ?, ?, ?)" if row is None else row,
               ("eventdata", event, "2026-01-02 03:04:05.006", "host", "user") if row is None else ())
    db.commit()
    db.close()


def cut(path):
    container(path)
    size = os.path.getsize(path)
    with open(path, "r+b") as f:
        f.truncate(size // 2 + 17)


def other_shape(path):
    container(path, "id INTEGER, chardata INTEGER", "INSERT INTO chrfiles VALUES (1, 2)")


cases = {
    "random": lambda p: open(p, "wb").write(garbage),
    "header": lambda p: open(p, "wb").write(b"SQLite format 3\0" + garbage),
    "metadata": no_columns,
    "cut": cut,
    "shape": other_shape,
}

for name, make in cases.items():
    event = os.path.join(docs, name + ".qvex")
    make(event)
    out = os.path.join(root, name)
    run(QVDESK, out, ["dialog action CLOSE_FORM", "state after.json", "quit"], env, [event])
    state_file = os.path.join(out, "after.json")
    check(os.path.exists(state_file), f"{name}: the program kept running to the end of its script")
    if os.path.exists(state_file):
        with open(state_file, encoding="utf-8") as f:
            state = json.load(f)
        check(state["eventFile"] == "", f"{name}: a new event stays open: {state['eventFile']}")
        check(any(event in e for e in state["errors"]), f"{name}: the error names the file: {state['errors']}")

conclude(root, "damaged containers")
